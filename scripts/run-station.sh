#!/usr/bin/env bash
# Builds the station and runs it on the demo materials in a station folder of its
# own (build/station): the folder holds kim.zult and receives the recordings.
#   run-station.sh [--virtual-audio] [--no-build]
# Without a real microphone (or with --virtual-audio) the station gets the
# virtual headset of scripts/audio-rig for this run: a demo voice reading an
# answer as its microphone, its earphones on the real output if there is one,
# else in a file. Everything started for it is stopped when the station ends.
# ZULT_BUILD_DIR, ZULT_STATION_DIR and ZULT_VIRTUAL_AUDIO_DIR move the folders.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rig_scripts=$here/scripts/audio-rig
. "$rig_scripts/pids.sh"
virtual=auto build=yes
for arg in "$@"; do
  case $arg in
    --virtual-audio) virtual=yes ;;
    --no-build) build=no ;;
    *) echo "usage: run-station.sh [--virtual-audio] [--no-build]" >&2; exit 2 ;;
  esac
done
[ $build = no ] || "$here/scripts/build.sh"
build_dir=${ZULT_BUILD_DIR:-$here/build}
station=${ZULT_STATION_DIR:-$build_dir/station}
mkdir -p "$station"
station=$(cd "$station" && pwd)
if [ -f "$build_dir/demo/kim.zult" ]; then
  cp -f "$build_dir/demo/kim.zult" "$station/kim.zult"
fi

reason="--virtual-audio"
if [ $virtual = auto ]; then
  if "$rig_scripts/detect.sh" capture >/dev/null; then
    cd "$station"
    exec "$build_dir/zult-station"
  fi
  reason="no microphone found"
fi

rig=${ZULT_VIRTUAL_AUDIO_DIR:-$build_dir/virtual-audio}
mkdir -p "$rig"
rig=$(cd "$rig" && pwd)
voice=$build_dir/demo/voice.raw
if [ -s "$voice" ]; then
  microphone="a demo voice reading an answer"
else
  voice=$rig/tones.raw microphone="two tones (no demo voice: espeak-ng is missing)"
  sox -n -t raw -r 44100 -c 2 -b 16 -e signed "$voice" synth 2 sine 440 sine 880 vol 0.5
fi
earphones_raw=$rig/earphones.raw earphones_wav=$rig/earphones.wav
if output=$("$rig_scripts/detect.sh" output); then
  earphones="the real output ($output)"
else
  output=$earphones_raw earphones=$earphones_wav
  rm -f "$earphones_raw" "$earphones_wav"
fi

station_pid= listener_pid=
stop_all() {
  trap - INT TERM HUP
  if [ -n "$station_pid" ]; then
    stop_pid "$station_pid" TERM
    wait "$station_pid" 2>/dev/null || true
  fi
  "$rig_scripts/stop.sh" "$rig" || true
  # The listener ends with its server.
  [ -z "$listener_pid" ] || wait "$listener_pid" 2>/dev/null || true
  if [ -f "$earphones_raw" ]; then
    sox -q -t raw -r 44100 -c 2 -b 16 -e signed "$earphones_raw" "$earphones_wav" && rm -f "$earphones_raw"
  fi
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if ! ZULT_RIG_INPUT=$voice ZULT_RIG_OUTPUT=$output "$rig_scripts/start.sh" "$rig" >/dev/null; then
  echo "run-station: $reason, and the virtual headset did not start (see above): the station runs without sound." >&2
  "$rig_scripts/stop.sh" "$rig" || true
  trap - EXIT INT TERM HUP
  cd "$station"
  exec "$build_dir/zult-station"
fi
# The station plays through the sound server into the rig's sink (unless
# ZULT_SERVER_PLAYBACK=0 sends it through ALSA): the sink's monitor carries
# the sound on to the earphones, a file straight, a real output through ALSA.
if [ "${ZULT_SERVER_PLAYBACK:-}" != 0 ]; then
  listen=(parec --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 --device=vout.monitor)
  if [ "$output" = "$earphones_raw" ]; then
    PULSE_SERVER=unix:$rig/run/pulse/native "${listen[@]}" "$earphones_raw" </dev/null &
  else
    PULSE_SERVER=unix:$rig/run/pulse/native "${listen[@]}" </dev/null \
      | ALSA_CONFIG_PATH=$rig/asound.conf aplay -q -t raw -f S16_LE -r 44100 -c 2 &
  fi
  listener_pid=$!
fi
echo "run-station: $reason, so a virtual headset for this run: its microphone plays $microphone, its earphones go to $earphones; the recordings go to $station."
export PULSE_SERVER=unix:$rig/run/pulse/native ALSA_CONFIG_PATH=$rig/asound.conf
(cd "$station" && exec "$build_dir/zult-station") &
station_pid=$!
status=0
wait "$station_pid" || status=$?
station_pid=
exit "$status"
