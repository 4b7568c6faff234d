#!/usr/bin/env bash
# Finds the real audio devices the station would use.
#   detect.sh capture   prints the first capture device, or fails (exit 1)
#   detect.sh output    prints where playback can go as alsa-conf.sh's OUT
#                       (pulse:SERVER or hw:CARD,DEVICE), or fails (exit 1)
# With a sound server answering (PULSE_SERVER, or the user's own) the station's
# ALSA default goes through it, so its devices decide: a capture device is a
# source that is not a sink's monitor, an output any sink but the server's
# stand-in "auto_null". Without one, ALSA's cards decide, read from
# ZULT_ALSA_PCM_LIST (default /proc/asound/pcm, lines "CC-DD: id : name :
# playback N : capture N").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
what=${1:?usage: detect.sh capture|output}
pcm_list=${ZULT_ALSA_PCM_LIST:-/proc/asound/pcm}
# Looking must not start a server of its own.
export PULSE_CLIENTCONFIG=$here/autospawn-off.conf

server=
if command -v pactl >/dev/null && info=$(timeout 5 pactl info 2>/dev/null); then
  server=$(sed -n 's/^Server String: //p' <<<"$info")
  [[ $server == /* ]] && server=unix:$server
fi

found=
case $what in
  capture)
    if [ -n "$server" ]; then
      found=$(timeout 5 pactl list short sources 2>/dev/null | awk -F'\t' '$2 !~ /\.monitor$/ { print "sound server source " $2; exit }')
    elif [ -r "$pcm_list" ]; then
      found=$(awk -F' : ' '/capture [0-9]/ { split($1, c, "[-:]"); print "ALSA hw:" c[1]+0 "," c[2]+0 " (" $2 ")"; exit }' "$pcm_list")
    fi ;;
  output)
    if [ -n "$server" ]; then
      if timeout 5 pactl list short sinks 2>/dev/null | awk -F'\t' '$2 != "auto_null" { ok = 1 } END { exit !ok }'; then
        found=pulse:$server
      fi
    elif [ -r "$pcm_list" ]; then
      found=$(awk -F' : ' '/playback [0-9]/ { split($1, c, "[-:]"); print "hw:" c[1]+0 "," c[2]+0; exit }' "$pcm_list")
    fi ;;
  *) echo "usage: detect.sh capture|output" >&2; exit 2 ;;
esac
[ -n "$found" ] || exit 1
printf '%s\n' "$found"
