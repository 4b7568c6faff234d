#!/usr/bin/env bash
# Writes an ALSA configuration whose default capture is the rig's microphone
# and whose playback goes to OUT.
#   alsa-conf.sh CONF IN OUT [MIC...]
# IN is pulse (the default source of the PulseAudio server that libpulse
# finds, PULSE_SERVER), pulse:SERVER (the default source of the PulseAudio
# server at SERVER, e.g. unix:DIR/run/pulse/native, however libpulse would
# find none) or pipewire:SOCKET (the default source of that PipeWire server),
# as a desktop's ALSA default records them.
# OUT is a file that receives everything played (raw, 44.1 kHz stereo s16le;
# through the same server as IN), or a real output, pulse:SERVER (that sound
# server's default sink), pipewire:SOCKET (that PipeWire server's default
# sink) or hw:CARD,DEVICE.
# Each MIC (PipeWire only) adds a device of that name recording from the node
# of that name, as a desktop offers each microphone apart.
set -euo pipefail
conf=$1 in=$2 out=$3
shift 3
quoted() {   # a value safe inside the configuration's double quotes
  [[ $1 != *[\"\\]* && $1 != *$'\n'* ]] || { echo "alsa-conf: bad name $1" >&2; exit 2; }
}
quoted "$in"; quoted "$out"
types=
pipewire_types() {
  # The plugin's own package cannot sit beside PulseAudio on Debian 12 (it
  # conflicts with it), so install-deps.sh unpacks its two libraries.
  local d lib=
  for d in "${ZULT_PIPEWIRE_ALSA_DIR:-}" /usr/lib/x86_64-linux-gnu/alsa-lib /usr/local/lib/zult/pipewire-alsa; do
    if [ -n "$d" ] && [ -f "$d/libasound_module_pcm_pipewire.so" ]; then lib=$d; break; fi
  done
  [ -n "$lib" ] || { echo "alsa-conf: no ALSA plugin for PipeWire (scripts/install-deps.sh)" >&2; exit 1; }
  types="pcm_type.pipewire { lib \"$lib/libasound_module_pcm_pipewire.so\" }
ctl_type.pipewire { lib \"$lib/libasound_module_ctl_pipewire.so\" }"
}
case $in in
  pipewire:*)
    pipewire_types
    server="{ type pipewire server \"${in#pipewire:}\" }"
    capture=$server
    ctl=$server ;;
  pulse)
    server='{ type pulse device "vout" }'
    capture='{ type pulse }'
    ctl='{ type pulse }' ;;
  pulse:*)
    named="server \"${in#pulse:}\""
    server="{ type pulse $named device \"vout\" }"
    capture="{ type pulse $named }"
    ctl="{ type pulse $named }" ;;
  *) echo "alsa-conf: bad input $in" >&2; exit 2 ;;
esac
case $out in
  pipewire:*)
    pipewire_types
    playback="{ type pipewire server \"${out#pipewire:}\" }" ;;
  pulse:*)
    playback="{ type pulse server \"${out#pulse:}\" }" ;;
  hw:*)
    IFS=, read -r card device <<<"${out#hw:}"
    [[ $card =~ ^[0-9]+$ && $device =~ ^[0-9]+$ ]] || { echo "alsa-conf: bad output $out" >&2; exit 2; }
    playback="{ type plug slave.pcm { type hw card $card device $device } }" ;;
  *)
    mkdir -p "$(dirname "$out")"
    playback="{ type file slave.pcm $server file \"$out\" format \"raw\" }" ;;
esac
mics=
for mic in "$@"; do
  [[ $mic =~ ^[A-Za-z0-9_-]+$ && $in == pipewire:* ]] || { echo "alsa-conf: bad microphone $mic" >&2; exit 2; }
  mics+="pcm.$mic { type pipewire server \"${in#pipewire:}\" capture_node \"$mic\" }
"
done
mkdir -p "$(dirname "$conf")"
# Written beside and renamed over: a program that starts meanwhile reads the
# old configuration or the new one, never an empty or half-written file (on
# which alsa-lib lists no device at all, and PortAudio aborts).
tmp=$(mktemp "$conf.XXXXXX")
trap 'rm -f "$tmp"' EXIT
# One named device only: PortAudio opens every named device when it starts,
# and each open is a connection to the server; many test processes starting
# at once then overflow the server's listen queue.
cat >"$tmp" <<CONF
$types
pcm.!default {
  type asym
  capture.pcm $capture
  playback.pcm $playback
}
ctl.!default $ctl
$mics
CONF
chmod 644 "$tmp"
mv -f "$tmp" "$conf"
