#!/usr/bin/env bash
# Playback through the sound server's own stream beside PortAudio over the
# server's ALSA plugin, on each rig, the two paths taking turns in one run.
#   bench/audio/playback-bench.sh [BUILD_DIR] [ROUNDS] [CPU_ROUNDS]
# Needs sox and oggenc for the 10 s answer it plays.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
rounds=${2:-20} cpu=${3:-3}
work=$(mktemp -d /tmp/zult-playbench.XXXXXX)
rigs=()
cleanup() { for r in "${rigs[@]}"; do "$here/scripts/audio-rig/stop.sh" "$r" >/dev/null 2>&1 || true; done; rm -rf "$work"; }
trap cleanup EXIT
sox -n -r 44100 -c 2 -b 16 "$work/answer.wav" synth 10 sine 440 sine 880 vol 0.5
oggenc -Q -o "$work/answer.ogg" "$work/answer.wav"
for server in pulseaudio pipewire; do
  rig=$work/rig-$server
  rigs+=("$rig")
  "$here/scripts/audio-rig/start.sh" "$rig" "$server" >/dev/null
  if [ "$server" = pulseaudio ]; then out=pulse:unix:$rig/run/pulse/native; in=$out
  else out=pipewire:$rig/run/pipewire-0; in=$out; fi
  # ALSA's default plays to the server's default sink, as a desktop's does.
  "$here/scripts/audio-rig/alsa-conf.sh" "$work/$server.conf" "$in" "$out"
  echo "== $server"
  for turn in 1 2; do
    for path in 0 1; do
      PULSE_SERVER=unix:$rig/run/pulse/native ALSA_CONFIG_PATH=$work/$server.conf HOME=$rig/home \
        ZULT_SERVER_PLAYBACK=$path "$build/bench/audio/playback_bench" "$work/answer.ogg" "$rounds" "$cpu"
    done
  done
done
