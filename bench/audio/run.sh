#!/usr/bin/env bash
# Runs the recording benchmarks on a virtual audio device of their own.
#   bench/audio/run.sh [BUILD_DIR] [audio_bench options]
# e.g. run.sh build --long-seconds 600 ; run.sh build --only stop --stop-rounds 20
# (stops come at random moments: --stop-spread S, --seed N to repeat a run)
# Needs arecord (alsa-utils) for the side-by-side figures.
# ZULT_BENCH_RIG=pipewire runs them on the PipeWire rig instead of PulseAudio.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
shift || true
rig=$(mktemp -d /tmp/zult-bench-rig.XXXXXX)
work=$(mktemp -d /tmp/zult-bench-work.XXXXXX)
trap '"$here/scripts/audio-rig/stop.sh" "$rig"; rm -rf "$rig" "$work"' EXIT
"$here/scripts/audio-rig/start.sh" "$rig" "${ZULT_BENCH_RIG:-pulseaudio}" >/dev/null
export PULSE_SERVER=unix:$rig/run/pulse/native ALSA_CONFIG_PATH=$rig/asound.conf HOME=$rig/home
"$build/bench/audio/audio_bench" --dir "$work" "$@"
# The meter's figures: its own stepped signal on the same server, and the
# demo voice (built with espeak-ng) for the CPU of a meter that moves.
if [ -z "${ZULT_BENCH_NO_METER:-}" ]; then
  speech=()
  [ -s "$build/demo/voice.raw" ] && speech=(--speech "$build/demo/voice.raw")
  "$build/bench/audio/meter_bench" --dir "$work" "${speech[@]}"
fi
