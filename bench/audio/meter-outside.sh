#!/usr/bin/env bash
# The level meter seen from outside the station's process, side by side for
# one or more builds in one run, on a rig and an X server of its own:
#   bench/audio/meter-outside.sh [--rig pulseaudio|pipewire] [--steps N]
#       [--rounds N] [--cpu-seconds S] BUILD [BUILD...]
# Each BUILD is a build folder (its zult-station and demo/kim.zult). The
# station runs on Xvfb in a folder of its own, starts the equipment check's
# test recording (a click on its toggle) and records the rig's default
# source: a pipe source on the sound server that meter_sight feeds at the
# microphone's pace, so a build that reads the server directly and one that
# goes through ALSA hear the same steps at the same moments.
#   sound -> meter  (first round) N silence -> tone and N tone -> silence
#                   steps, from the step's first chunk entering the server's
#                   pipe until the bar's pixels show it (read back from the X
#                   server after each repaint)
#   cpu             (each round) the station's process while it records with
#                   the meter shown, on the steps and on speech, and arecord
#                   on the same source, S seconds each, in turn
# Needs Xvfb, xdotool, arecord, pactl and the rig's tools
# (scripts/install-deps.sh); meter_sight from the first BUILD.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
rig=pulseaudio steps=30 rounds=3 seconds=10
builds=()
while [ $# -gt 0 ]; do
  case $1 in
    --rig) rig=$2; shift 2 ;;
    --steps) steps=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --cpu-seconds) seconds=$2; shift 2 ;;
    -*) echo "meter-outside: unknown option $1" >&2; exit 2 ;;
    *) builds+=("$(cd "$1" && pwd)"); shift ;;
  esac
done
[ ${#builds[@]} -gt 0 ] || builds=("$here/build")
sight=${builds[0]}/bench/audio/meter_sight
[ -x "$sight" ] || { echo "meter-outside: no $sight (needs libxcb-damage0-dev)" >&2; exit 1; }
for tool in Xvfb xdotool arecord pactl; do
  command -v $tool >/dev/null || { echo "meter-outside: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done

dir=$(mktemp -d /tmp/zult-meter-outside.XXXXXX)
pids=()
station=
cleanup() {
  [ -z "$station" ] || kill "$station" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$here/scripts/audio-rig/stop.sh" "$dir/rig" >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT

# The rig without a microphone of its own: the pipe source is the default.
ZULT_RIG_SECONDS=5 ZULT_RIG_MIC=none "$here/scripts/audio-rig/start.sh" "$dir/rig" "$rig" >/dev/null
export XDG_RUNTIME_DIR=$dir/rig/run HOME=$dir/rig/home PULSE_SERVER=unix:$dir/rig/run/pulse/native
pactl load-module module-pipe-source source_name=benchmic file="$dir/mic.fifo" rate=44100 channels=2 \
  format=s16le source_properties=device.description=benchmic >/dev/null
pactl set-default-source benchmic
for _ in $(seq 1 100); do [ -p "$dir/mic.fifo" ] && break; sleep 0.05; done
if [ "$rig" = pipewire ]; then
  "$here/scripts/audio-rig/alsa-conf.sh" "$dir/asound.conf" "pipewire:$dir/rig/run/pipewire-0" "$dir/out.raw"
else
  "$here/scripts/audio-rig/alsa-conf.sh" "$dir/asound.conf" pulse "$dir/out.raw"
fi
export ALSA_CONFIG_PATH=$dir/asound.conf

speech=()
[ -s "${builds[0]}/demo/voice.raw" ] && speech=(--speech "${builds[0]}/demo/voice.raw")
"$sight" feed --fifo "$dir/mic.fifo" --log "$dir/steps.log" "${speech[@]}" &
feed=$!
pids+=($feed)

# A display of our own, away from those other programs may use.
for n in $(seq 140 199); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] || break
done
Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.05; done
export DISPLAY=:$n
unset WAYLAND_DISPLAY

echo "meter-outside: $rig rig, display $DISPLAY, ${#builds[@]} build(s), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
# Starts BUILD's station, presses the equipment check's toggle; sets
# station (its pid) and window.
start_station() {
  local work=$dir/station
  rm -rf "$work"
  mkdir -p "$work"
  cp "$1/demo/kim.zult" "$work/"
  (cd "$work" && QT_QPA_PLATFORM=xcb exec "$1/zult-station" >"$work/log" 2>&1) &
  station=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$station" | head -1)
  [ -n "$window" ] || { echo "meter-outside: no window of the station; its log:" >&2; cat "$work/log" >&2; exit 1; }
  sleep 0.5
  # The toggle's middle, in the window's design coordinates.
  xdotool mousemove --window "$window" 184 94 click 1
  sleep 1
}
stop_station() {
  kill "$station" 2>/dev/null || true
  wait "$station" 2>/dev/null || true
  station=
}
cpu_of() {   # label, then meter_sight cpu's arguments
  local label=$1
  shift
  printf '%s\t%s\n' "$label" "$("$sight" cpu --seconds "$seconds" "$@")" >>"$dir/cpu.txt"
}

for ((round = 1; round <= rounds; round++)); do
  for b in "${builds[@]}"; do
    start_station "$b"
    if [ "$round" = 1 ]; then
      echo "== $b: sound -> meter"
      "$sight" watch --window "$window" --log "$dir/steps.log" --steps "$steps"
    fi
    cpu_of "$b|steps" --pid "$station"
    if [ ${#speech[@]} -gt 0 ]; then
      kill -USR1 $feed
      sleep 0.5
      cpu_of "$b|speech" --pid "$station"
      kill -USR2 $feed
    fi
    stop_station
  done
  sleep 0.5
  cpu_of "arecord" -- arecord -q -D default -f S16_LE -r 44100 -c 2 -t raw
done

echo "== cpu, ms per s of audio, median (range) of $rounds rounds of $seconds s; ratio to arecord of the same round"
awk -F'\t' '
  { split($2, f, " "); v = f[2]; key = $1; n[key]++; val[key, n[key]] = v; t[key] = t[key] " " substr($2, index($2, "threads:") + 9) "\n" }
  key == "arecord" { ar[n[key]] = v }
  END {
    for (k in n) {
      m = n[k]
      # sort this key values and ratios
      for (i = 1; i <= m; i++) { s[i] = val[k, i]; r[i] = (k == "arecord") ? 0 : val[k, i] / ar[i] }
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) { if (s[j] < s[i]) { x = s[i]; s[i] = s[j]; s[j] = x } if (r[j] < r[i]) { x = r[i]; r[i] = r[j]; r[j] = x } }
      line = sprintf("%-60s %6.2f (%.2f-%.2f)", k, s[int((m + 1) / 2)], s[1], s[m])
      if (k != "arecord") line = line sprintf("   ratio %.2f (%.2f-%.2f)   goal <= 1.5", r[int((m + 1) / 2)], r[1], r[m])
      print line
    }
  }' "$dir/cpu.txt" | sort
echo "== by thread, each round"
cat "$dir/cpu.txt"
