#!/usr/bin/env bash
# Writes an ALSA configuration whose default capture reads IN (raw 44.1 kHz
# stereo s16le) at the pace of the rig's server and whose playback copies
# everything played to OUT.
#   alsa-conf.sh CONF IN OUT
set -euo pipefail
conf=$1 in=$2 out=$3
mkdir -p "$(dirname "$conf")" "$(dirname "$out")"
# One named device only: PortAudio opens every named device when it starts,
# and each open is a connection to the server; many test processes starting
# at once then overflow the server's listen queue.
cat >"$conf" <<CONF
pcm.!default {
  type asym
  capture.pcm { type file slave.pcm { type pulse device "vmic" } infile "$in" file "/dev/null" format "raw" }
  playback.pcm { type file slave.pcm { type pulse device "vout" } file "$out" format "raw" }
}
ctl.!default { type pulse }
CONF
