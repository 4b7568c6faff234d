#!/usr/bin/env bash
# Runs the long-day report (N participants, default 60) on the virtual audio
# device: brings the device up in a temporary folder and down again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZULT_BUILD_DIR:-$here/build}
cmake --build "$build" --target bench_longday demo_materials >/dev/null
rig=$(mktemp -d)
trap '"$here/scripts/audio-rig/stop.sh" "$rig" >/dev/null 2>&1 || true; rm -rf "$rig"' EXIT
"$here/scripts/audio-rig/start.sh" "$rig" >/dev/null
client=$rig/clients/longday
mkdir -p "$client/home"
cat > "$client/asound.conf" <<CONF
pcm.!default { type asym capture.pcm "vmic" playback.pcm "vspk" }
pcm.vmic { type file slave.pcm { type pulse device "vmic" } infile "$rig/in.raw" file "/dev/null" format "raw" }
pcm.vspk { type file slave.pcm { type pulse device "vout" } file "/dev/null" format "raw" }
ctl.!default { type pulse }
CONF
PULSE_SERVER=unix:$rig/run/pulse/native ALSA_CONFIG_PATH=$client/asound.conf HOME=$client/home \
XDG_RUNTIME_DIR=$rig/run QT_QPA_PLATFORM=offscreen "$build/bench/station/bench_longday" "${1:-60}" 2>"$rig/stderr.log" \
  || { grep -v propagateSizeHints "$rig/stderr.log" >&2; exit 1; }
