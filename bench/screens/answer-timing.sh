#!/usr/bin/env bash
# Measures one full answer period (120 s by default) on the virtual audio
# device with the real encoder and prints the figures.
#   bench/screens/answer-timing.sh [BUILD_DIR] [SECONDS] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-120}
runs=${3:-1}
rig=$build/bench-audio-rig
"$here/scripts/audio-rig/start.sh" "$rig" >/dev/null
trap '"$here/scripts/audio-rig/stop.sh" "$rig" >/dev/null 2>&1 || true' EXIT
mkdir -p "$rig/home" "$rig/xdg"
chmod 700 "$rig/xdg"
PULSE_SERVER=unix:$rig/run/pulse/native ALSA_CONFIG_PATH=$rig/asound.conf HOME=$rig/home \
  XDG_RUNTIME_DIR=$rig/xdg "$build/bench/screens/bench_answer_timing" "$seconds" "$runs" 2> >(grep -v propagateSizeHints >&2)
