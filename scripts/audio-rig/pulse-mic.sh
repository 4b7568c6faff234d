#!/usr/bin/env bash
# Microphones on the rig's PulseAudio server, as a headset or a webcam offers
# one: each a source of its own (not a monitor) whose sound comes at
# real-time pace, never ahead of time, in 10 ms blocks. start.sh plugs in the
# rig's own, vmic, this way.
#   pulse-mic.sh DIR add NAME SIGNAL [DESCRIPTION]
#       plugs in the source NAME (described as DESCRIPTION, else NAME)
#       recording SIGNAL, in a loop:
#         HZ        a HZ Hz sine on both channels at -12 dBFS
#         tones     left 440 Hz, right 880 Hz at -6 dBFS (the rig's known signal)
#         silence   digital silence (a muted microphone)
#         FILE      a raw file (44.1 kHz stereo s16le)
#   pulse-mic.sh DIR play NAME FILE
#       the source plays FILE (same format) from its start at its next
#       block, then in a loop
#   pulse-mic.sh DIR remove NAME
#       pulls it out: the source goes, with the sound it has delivered so
#       far, as a headset's does (stop.sh DIR removes them all)
# NAME: letters, digits, "-" and "_".
#
# The source reads a pipe (module-pipe-source) that paced-feed writes on a
# clock of its own. A loopback into the rig's sink vkeep keeps reading it
# while nobody records: the pipe source reads only while it is recorded,
# and what a writer put into a pipe meanwhile would reach the next
# recording in one burst. (The server's sine source renders seconds ahead,
# and a null sink's monitor fed by a player makes a new recording wait
# seconds for its first sound: neither stands in for a microphone.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pids.sh"
usage="usage: pulse-mic.sh DIR add NAME SIGNAL [DESCRIPTION] | play NAME FILE | remove NAME"
dir=${1:?$usage} what=${2:?$usage} name=${3:?$usage}
[[ $name =~ ^[A-Za-z0-9_-]+$ ]] || { echo "pulse-mic: bad name $name" >&2; exit 2; }
dir=$(cd "$dir" && pwd)
export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home PULSE_SERVER=unix:$dir/run/pulse/native
export PULSE_CLIENTCONFIG=$here/autospawn-off.conf
mkdir -p "$dir/mics"
state=$dir/mics/$name

# sound FILE: points the feed's sound at FILE (renamed over, so the feed
# reads the old one or the new one whole).
sound() {
  local file
  file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  [ -s "$file" ] || { echo "pulse-mic: no sound in $1" >&2; exit 1; }
  ln -sfn "$file" "$state.raw.new"
  mv -fT "$state.raw.new" "$state.raw"
}

# The feed: built by the project (ZULT_RIG_FEED), else here from its source.
feed_program() {
  if [ -n "${ZULT_RIG_FEED:-}" ] && [ -x "$ZULT_RIG_FEED" ]; then
    echo "$ZULT_RIG_FEED"
    return
  fi
  local bin=$dir/paced-feed src=$here/paced-feed.cpp
  if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ]; then
    c++ -O2 -std=c++17 -o "$bin.$$" "$src" && mv -f "$bin.$$" "$bin" ||
      { rm -f "$bin.$$"; echo "pulse-mic: cannot build $src (scripts/install-deps.sh)" >&2; exit 1; }
  fi
  echo "$bin"
}

case $what in
  remove)
    # The source first: it goes as a pulled-out plug goes, its feed then
    # ends writing to a pipe nobody reads.
    if [ -f "$state.modules" ]; then
      tac "$state.modules" | while read -r m; do pactl unload-module "$m" 2>/dev/null || true; done
      rm -f "$state.modules"
    fi
    if [ -f "$state.feed" ]; then
      stop_pid "$(cat "$state.feed")" KILL
      rm -f "$state.feed"
    fi
    rm -f "$state.fifo" "$state.raw" "$state.tone"
    exit 0 ;;
  play)
    file=${4:?$usage}
    [ -f "$state.feed" ] && alive "$(cat "$state.feed")" || { echo "pulse-mic: $name is not plugged in" >&2; exit 1; }
    sound "$file"
    kill -HUP "$(cat "$state.feed")"
    exit 0 ;;
  add) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

signal=${4:?$usage}
description=${5:-$name}
[[ $description != *[\'\"\\]* ]] || { echo "pulse-mic: bad description $description" >&2; exit 2; }
[ -f "$state.modules" ] && { echo "pulse-mic: $name is already plugged in" >&2; exit 1; }
feed=$(feed_program)
raw=(-t raw -r 44100 -c 2 -b 16 -e signed)
# One second loops without a seam for any whole number of hertz.
case $signal in
  tones) sox -n "${raw[@]}" "$state.tone" synth 1 sine 440 sine 880 vol 0.5; sound "$state.tone" ;;
  silence) head -c 176400 /dev/zero >"$state.tone"; sound "$state.tone" ;;
  *[!0-9]*) sound "$signal" ;;
  *) sox -n "${raw[@]}" "$state.tone" synth 1 sine "$signal" vol 0.25; sound "$state.tone" ;;
esac

rm -f "$state.fifo" # the source makes its pipe itself, and fails if there is one
: >"$state.modules"
fail() {
  echo "pulse-mic: $1" >&2
  "$0" "$dir" remove "$name" >/dev/null 2>&1 || true
  exit 1
}
pactl load-module module-pipe-source source_name="$name" file="$state.fifo" rate=44100 channels=2 format=s16le \
  "source_properties=\"device.description='$description'\"" >>"$state.modules" || fail "no source $name"
pactl load-module module-loopback source="$name" sink=vkeep latency_msec=20 source_dont_move=true \
  sink_dont_move=true >>"$state.modules" || fail "no loopback for $name"
setsid "$feed" "$state.fifo" "$state.raw" </dev/null >/dev/null 2>"$state.log" &
echo $! >"$state.feed"
