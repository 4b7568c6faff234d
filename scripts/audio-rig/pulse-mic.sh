#!/usr/bin/env bash
# A further microphone on the rig's PulseAudio server, as a second headset or
# a webcam offers one: a source of its own (not a monitor) with a tone of its
# own at real-time pace.
#   pulse-mic.sh DIR add NAME FREQ   plugs in the source NAME (described as
#                                    NAME) recording a FREQ Hz sine at -12 dBFS
#   pulse-mic.sh DIR remove NAME     pulls it out: the source goes, as a
#                                    headset's does (stop.sh DIR removes them all)
# NAME: letters, digits, "-" and "_".
#
# The source reads a pipe (module-pipe-source) that a tone generator fills
# at the pace of a silent null source NAME-clock, so the sound comes as a
# microphone's does: never ahead of time. (The server's sine source renders
# seconds ahead, and a null sink's monitor fed by a player makes a new
# recording wait seconds for its first sound: neither stands in for one.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: pulse-mic.sh DIR add NAME FREQ | remove NAME"
dir=${1:?$usage} what=${2:?$usage} name=${3:?$usage}
[[ $name =~ ^[A-Za-z0-9_-]+$ ]] || { echo "pulse-mic: bad name $name" >&2; exit 2; }
dir=$(cd "$dir" && pwd)
export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home PULSE_SERVER=unix:$dir/run/pulse/native
export PULSE_CLIENTCONFIG=$here/autospawn-off.conf
mkdir -p "$dir/mics"
state=$dir/mics/$name

if [ "$what" = remove ]; then
  if [ -f "$state.feed" ]; then
    kill -KILL -- "-$(cat "$state.feed")" 2>/dev/null || true   # the feed's process group
    rm -f "$state.feed"
  fi
  if [ -f "$state.modules" ]; then
    tac "$state.modules" | while read -r m; do pactl unload-module "$m" 2>/dev/null || true; done
    rm -f "$state.modules"
  fi
  rm -f "$state.fifo"
  exit 0
fi
[ "$what" = add ] || { echo "$usage" >&2; exit 2; }
hz=${4:?$usage}
[[ $hz =~ ^[0-9]+$ ]] || { echo "pulse-mic: bad frequency $hz" >&2; exit 2; }

raw=(-t raw -r 44100 -c 2 -b 16 -e signed)
pactl load-module module-null-source source_name="$name-clock" rate=44100 channels=2 format=s16le \
  max_latency_msec=20 description="$name-clock" >"$state.modules"
pactl load-module module-pipe-source source_name="$name" file="$state.fifo" rate=44100 channels=2 \
  format=s16le source_properties=device.description="$name" >>"$state.modules"
setsid bash -c 'parec -d "$1-clock" --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 |
  exec sox -q "${@:4}" - "${@:4}" - synth sine "$2" vol 0.25 >"$3"' _ "$name" "$hz" "$state.fifo" "${raw[@]}" \
  </dev/null 2>/dev/null &
echo $! >"$state.feed"
