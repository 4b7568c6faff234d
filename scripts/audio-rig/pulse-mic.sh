#!/usr/bin/env bash
# A further microphone on the rig's PulseAudio server, as a second headset or
# a webcam offers one: a source of its own with a tone of its own.
#   pulse-mic.sh DIR NAME FREQ   adds the source NAME (described as NAME),
#                                recording a FREQ Hz tone at -12 dBFS on both
#                                channels at the server's real-time pace
#   pulse-mic.sh DIR NAME stop   removes it (stop.sh DIR removes them all)
# NAME: letters, digits, "-" and "_".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pids.sh"
dir=${1:?usage: pulse-mic.sh DIR NAME FREQ|stop} name=${2:?NAME} what=${3:?FREQ or stop}
[[ $name =~ ^[A-Za-z0-9_-]+$ ]] || { echo "pulse-mic: bad name $name" >&2; exit 2; }
dir=$(cd "$dir" && pwd)
export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home PULSE_SERVER=unix:$dir/run/pulse/native
export PULSE_CLIENTCONFIG=$here/autospawn-off.conf
mkdir -p "$dir/mics"
state=$dir/mics/$name

if [ "$what" = stop ]; then
  if [ -f "$state.feed" ]; then
    # The feed's process group: the tone generator and the player.
    pg=$(cat "$state.feed")
    kill -KILL -- "-$pg" 2>/dev/null || true
    rm -f "$state.feed"
  fi
  if [ -f "$state.modules" ]; then
    while read -r m; do pactl unload-module "$m" 2>/dev/null || true; done < <(tac "$state.modules")
    rm -f "$state.modules"
  fi
  exit 0
fi
[[ $what =~ ^[0-9]+$ ]] || { echo "pulse-mic: bad frequency $what" >&2; exit 2; }

# What is played into the sink NAME-feed comes out of its monitor; the
# remapped source makes it a microphone of its own, not a monitor.
pactl load-module module-null-sink sink_name="$name-feed" rate=44100 channels=2 format=s16le \
  sink_properties=device.description="$name-feed" >"$state.modules"
pactl load-module module-remap-source master="$name-feed.monitor" source_name="$name" channels=2 \
  source_properties=device.description="$name" >>"$state.modules"
setsid bash -c 'sox -q -n -t raw -r 44100 -c 2 -b 16 -e signed - synth 3600 sine "$1" vol 0.25 2>/dev/null |
  exec pacat --playback -d "$2-feed" --raw --format=s16le --rate=44100 --channels=2' _ "$what" "$name" \
  </dev/null >/dev/null 2>&1 &
echo $! >"$state.feed"
# Up once the server plays the feed.
for _ in $(seq 1 100); do
  if pactl list short sink-inputs 2>/dev/null | grep -q .; then
    if pactl list short sinks | awk -v s="$name-feed" '$2 == s && $NF == "RUNNING" { ok = 1 } END { exit !ok }'; then
      exit 0
    fi
  fi
  sleep 0.05
done
echo "pulse-mic: the feed of $name did not start" >&2
"$0" "$dir" "$name" stop
exit 1
