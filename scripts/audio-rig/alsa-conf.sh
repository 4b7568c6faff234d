#!/usr/bin/env bash
# Writes an ALSA configuration whose default capture reads IN (raw 44.1 kHz
# stereo s16le) at the pace of the rig's server and whose playback goes to OUT:
# a file that receives everything played (raw, same format), or a real output,
# pulse:SERVER (that sound server's default sink) or hw:CARD,DEVICE.
#   alsa-conf.sh CONF IN OUT
set -euo pipefail
conf=$1 in=$2 out=$3
case $out in
  pulse:*)
    server=${out#pulse:}
    [[ $server != *[\"\\]* && $server != *$'\n'* ]] || { echo "alsa-conf: bad server $server" >&2; exit 2; }
    playback="{ type pulse server \"$server\" }" ;;
  hw:*)
    IFS=, read -r card device <<<"${out#hw:}"
    [[ $card =~ ^[0-9]+$ && $device =~ ^[0-9]+$ ]] || { echo "alsa-conf: bad output $out" >&2; exit 2; }
    playback="{ type plug slave.pcm { type hw card $card device $device } }" ;;
  *)
    mkdir -p "$(dirname "$out")"
    playback="{ type file slave.pcm { type pulse device \"vout\" } file \"$out\" format \"raw\" }" ;;
esac
mkdir -p "$(dirname "$conf")"
# One named device only: PortAudio opens every named device when it starts,
# and each open is a connection to the server; many test processes starting
# at once then overflow the server's listen queue.
cat >"$conf" <<CONF
pcm.!default {
  type asym
  capture.pcm { type file slave.pcm { type pulse device "vmic" } infile "$in" file "/dev/null" format "raw" }
  playback.pcm $playback
}
ctl.!default { type pulse }
CONF
