#!/usr/bin/env bash
# Runs the long-day report on the virtual audio device:
#   scripts/bench-longday.sh [PARTICIPANTS] [PERIOD_SECONDS]
# (defaults 60 and 0: each timed period ends at its first tick, one second).
# Brings up the rig in a temporary folder with a microphone that hears a tone
# (the rig's own source is silent) as the server's default source, which the
# station records, and takes it down again. The report fails when its run was
# not what it claims: a message box, a screen out of order, a recording
# missing, silent or shorter than its period.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZULT_BUILD_DIR:-$here/build}
cmake --build "$build" --target bench_longday demo_materials >/dev/null
rig=$(mktemp -d)
trap '"$here/scripts/audio-rig/stop.sh" "$rig" >/dev/null 2>&1 || true; rm -rf "$rig"' EXIT
"$here/scripts/audio-rig/start.sh" "$rig" >/dev/null
export XDG_RUNTIME_DIR=$rig/run PULSE_SERVER=unix:$rig/run/pulse/native
"$here/scripts/audio-rig/pulse-mic.sh" "$rig" add mic 440
pactl set-default-source mic
# Kept recording, as a desktop's level meter would: a pipe source the
# station does not read meanwhile holds back its tone and hands it over in
# a burst to the next recording (seconds of it after a preparation period),
# after which the station's recording stalled and was ended as a failed
# device. A real microphone holds nothing back.
parec -d mic --latency-msec=20 --raw >/dev/null 2>&1 &
keep=$!
trap 'kill "$keep" 2>/dev/null; "$here/scripts/audio-rig/stop.sh" "$rig" >/dev/null 2>&1 || true; rm -rf "$rig"' EXIT
[ "$(pactl get-default-source)" = mic ] || { echo "longday: the microphone is not the default source" >&2; exit 1; }
client=$rig/clients/longday
mkdir -p "$client/home"
"$here/scripts/audio-rig/alsa-conf.sh" "$client/asound.conf" pulse /dev/null
ALSA_CONFIG_PATH=$client/asound.conf HOME=$client/home QT_QPA_PLATFORM=offscreen \
  "$build/bench/station/bench_longday" "${1:-60}" "${2:-0}" 2>"$rig/stderr.log" \
  || { grep -v propagateSizeHints "$rig/stderr.log" >&2; exit 1; }
