#!/usr/bin/env bash
# Finds the real audio devices the station would use.
#   detect.sh capture   prints the first capture device, or fails (exit 1)
#   detect.sh output    prints where playback can go as alsa-conf.sh's OUT
#                       (pulse:SERVER, pipewire:SOCKET or hw:CARD,DEVICE), or
#                       fails (exit 1)
# With a sound server answering (PULSE_SERVER, or the user's own) the station's
# ALSA default goes through it, so its devices decide: a capture device is a
# source that is not a sink's monitor, an output any sink but the server's
# stand-in "auto_null". A PipeWire server without its PulseAudio service
# (PIPEWIRE_RUNTIME_DIR or XDG_RUNTIME_DIR, PIPEWIRE_REMOTE) decides the same
# way by its nodes. Without any, ALSA's cards decide, read from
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

# PipeWire's nodes: "CLASS<TAB>NAME" lines.
pw_socket= pw_nodes=
if [ -z "$server" ] && command -v pw-cli >/dev/null &&
   pw_nodes=$(timeout 5 pw-cli ls Node 2>/dev/null | awk '
     function flush() { if (cls != "") print cls "\t" name; cls = name = "" }
     /^\tid [0-9]+,/ { flush() }
     $1 == "node.name" { name = $3; gsub(/"/, "", name) }
     $1 == "media.class" { cls = $3; gsub(/"/, "", cls) }
     END { flush() }'); then
  pw_socket=${PIPEWIRE_REMOTE:-pipewire-0}
  [[ $pw_socket == /* ]] || pw_socket=${PIPEWIRE_RUNTIME_DIR:-${XDG_RUNTIME_DIR:-}}/$pw_socket
fi

found=
case $what in
  capture)
    if [ -n "$pw_socket" ]; then
      found=$(awk -F'\t' '$1 == "Audio/Source" { print "PipeWire source " $2; exit }' <<<"$pw_nodes")
    elif [ -n "$server" ]; then
      found=$(timeout 5 pactl list short sources 2>/dev/null | awk -F'\t' '$2 !~ /\.monitor$/ { print "sound server source " $2; exit }')
    elif [ -r "$pcm_list" ]; then
      found=$(awk -F' : ' '/capture [0-9]/ { split($1, c, "[-:]"); print "ALSA hw:" c[1]+0 "," c[2]+0 " (" $2 ")"; exit }' "$pcm_list")
    fi ;;
  output)
    if [ -n "$pw_socket" ]; then
      if awk -F'\t' '$1 == "Audio/Sink" { ok = 1 } END { exit !ok }' <<<"$pw_nodes"; then
        found=pipewire:$pw_socket
      fi
    elif [ -n "$server" ]; then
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
