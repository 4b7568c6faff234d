#!/usr/bin/env bash
# Resident memory of one long recording, on the PulseAudio rig and the
# PipeWire rig at once (a rig of its own each), each beside two baselines on
# the same rig: a process that set the device up and records nothing, and the
# station itself standing idle on its first screen (offscreen platform).
#   bench/audio/memory.sh [--seconds S] [--rigs pulseaudio,pipewire]
#       [--station-recording] [--keep] [BUILD...]
# Several BUILDs run side by side, each on rigs of its own (a build before a
# change beside the build after it).
# S defaults to 3600. The recording is audio_bench's (the backend recording
# as the station's does, without its screens); with --station-recording the
# station records too: its equipment check's test recording, started and
# stopped by a click on its toggle on an X server of its own (Xvfb, xdotool).
# Every 10 s: the recording process's RSS (sampled by itself), the idle
# processes' and the recording station's (from outside), and the size of
# each recording's nameless file. Printed per rig: the RSS before, at 1, 10,
# 30 and 60 minutes (those within S), the peak, 5 s and 30 s after the stop
# (and after malloc_trim, for audio_bench); the file's length against the
# wall time from play to stop (for the station: from click to click).
# Raw samples stay in the work folder with --keep.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
seconds=3600 rigs=pulseaudio,pipewire keep= station_rec=
builds=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --rigs) rigs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --station-recording) station_rec=1; shift ;;
    -*) echo "memory: unknown option $1" >&2; exit 2 ;;
    *) builds+=("$(cd "$1" && pwd)"); shift ;;
  esac
done
[ ${#builds[@]} -gt 0 ] || builds=("$here/build")
for b in "${builds[@]}"; do
  [ -x "$b/bench/audio/audio_bench" ] || { echo "memory: no $b/bench/audio/audio_bench" >&2; exit 1; }
done
if [ -n "$station_rec" ]; then
  for tool in Xvfb xdotool ogginfo; do
    command -v $tool >/dev/null || { echo "memory: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  done
fi
IFS=, read -ra all <<<"$rigs"
work=$(mktemp -d /tmp/zult-memory.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for r in "$work"/*/; do "$here/scripts/audio-rig/stop.sh" "$r/rig" >/dev/null 2>&1 || true; done
  if [ -n "$keep" ]; then echo "samples kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo -; }
hwm() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo -; }
# The size of a process's nameless files (open, their name gone; not the
# sound server's shared memory), in KiB.
nameless() {
  local total=0 f
  for f in /proc/$1/fd/*; do
    case $(readlink "$f" 2>/dev/null) in
      /memfd:*) ;;
      *"(deleted)") total=$((total + $(stat -L -c %s "$f" 2>/dev/null || echo 0))) ;;
    esac
  done
  echo $((total / 1024))
}
now() { date +%s.%N; }
click() { xdotool mousemove --window "$1" 184 94 click 1; }

# One build on one rig (work folder D): audio_bench's recording, the idle
# process, the idle station, the recording station if asked for, and the
# sampler.
run_rig() {
  local r=$1 d=$2 build=$3 display=$4 mine=()
  local bench=$build/bench/audio/audio_bench
  trap 'for p in "${mine[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT
  mkdir -p "$d/rec" "$d/idle-station" "$d/rec-station"
  "$here/scripts/audio-rig/start.sh" "$d/rig" "$r" >/dev/null
  export PULSE_SERVER=unix:$d/rig/run/pulse/native ALSA_CONFIG_PATH=$d/rig/asound.conf HOME=$d/rig/home
  cp "$build/demo/kim.zult" "$d/idle-station/"
  cp "$build/demo/kim.zult" "$d/rec-station/"
  (cd "$d/idle-station" && QT_QPA_PLATFORM=offscreen exec "$build/zult-station" >"$d/idle-station.log" 2>&1) &
  local idle_station=$!
  mine+=($idle_station)
  local station=- window=
  if [ -n "$station_rec" ]; then
    Xvfb :$display -screen 0 1280x1024x24 -nolisten tcp >"$d/xvfb.log" 2>&1 &
    mine+=($!)
    for _ in $(seq 1 100); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.05; done
    (cd "$d/rec-station" && DISPLAY=:$display QT_QPA_PLATFORM=xcb exec "$build/zult-station" >"$d/rec-station.log" 2>&1) &
    station=$!
    mine+=($station)
    window=$(DISPLAY=:$display timeout 30 xdotool search --sync --onlyvisible --pid "$station" | head -1)
    [ -n "$window" ] || { echo "memory: $r: no window of the station" >&2; station=-; }
  fi
  sleep 5 # the stations up before the baselines are read
  local station_before=-
  [ "$station" = - ] || station_before=$(kib $station)
  "$bench" --dir "$d/rec" --only idle --rss-seconds "$seconds" >"$d/idle.log" 2>&1 &
  local idle=$!
  mine+=($idle)
  "$bench" --dir "$d/rec" --only rss --rss-seconds "$seconds" >"$d/rec.log" 2>&1 &
  local rec=$!
  mine+=($rec)
  local start=$SECONDS t=0 t0 t1
  if [ "$station" != - ]; then
    sleep 0.5
    t0=$(now)
    DISPLAY=:$display click "$window"
  fi
  echo "before - $(kib $idle_station) $station_before 0" >>"$d/outside.log"
  while [ $t -le "${seconds%.*}" ]; do
    while [ $((SECONDS - start)) -lt $t ]; do sleep 1; done
    local sr=- sf=-
    [ "$station" = - ] || { sr=$(kib $station); sf=$(nameless $station); }
    echo "$t $(nameless $rec) $(kib $idle_station) $sr $sf" >>"$d/outside.log"
    t=$((t + 10))
  done
  if [ "$station" != - ]; then
    t1=$(now)
    DISPLAY=:$display click "$window"
    local peak=$(hwm $station)
    sleep 5
    local a5=$(kib $station)
    sleep 25
    echo "station peak $peak after5 $a5 after30 $(kib $station) idle-station $(kib $idle_station)" \
      "wall $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')" \
      "file $(ogginfo "$d/rec-station/test.ogg" 2>/dev/null | awk -F': ' '/Playback length/ {print $2}')" >>"$d/outside.log"
  fi
  wait $rec || true
  wait $idle 2>/dev/null || true
}

n=0 runs=()
for i in "${!builds[@]}"; do
  for r in "${all[@]}"; do
    for display in $(seq $((140 + n * 10)) $((149 + n * 10))); do
      [ -e /tmp/.X$display-lock ] || [ -e /tmp/.X11-unix/X$display ] || break
    done
    runs+=("$r $work/$i-$r ${builds[$i]}")
    run_rig "$r" "$work/$i-$r" "${builds[$i]}" "$display" &
    pids+=($!)
    n=$((n + 1))
  done
done
for p in "${pids[@]}"; do wait "$p" || true; done
pids=()

mib() { awk -v k="$1" 'BEGIN { if (k == "" || k == "-") print "-"; else printf "%.1f MiB", k / 1024 }'; }
# field N of the line of file F whose first (or, with tag, second) word is T
at() { awk -v tag="$1" -v t="$2" -v n="$4" '($1 == tag && $2 == t) || (tag == "" && $1 == t) {print $n; exit}' "$3"; }
s=${seconds%.*}
for run in "${runs[@]}"; do
  read -r r d b <<<"$run"
  o=$d/outside.log
  echo "== $r, a recording of $seconds s, $b"
  if ! grep -q '^rss peak' "$d/rec.log"; then
    echo "audio_bench's recording failed:"; cat "$d/rec.log"
  fi
  read -r _ _ peak _ smax _ before _ a5 _ a30 _ trimmed < <(grep '^rss peak' "$d/rec.log" || echo)
  sl=$(grep '^station peak' "$o" || true)
  printf '%-20s %14s %14s %14s %14s %14s %14s\n' "" "audio_bench" "idle process" "idle station" "rec. station" \
    "bench's file" "station's file"
  printf '%-20s %14s %14s %14s %14s\n' before "$(mib "$before")" "$(mib "$(at idle 0 "$d/idle.log" 3)")" \
    "$(mib "$(at "" before "$o" 3)")" "$(mib "$(at "" before "$o" 4)")"
  for m in 1 10 30 60; do
    t=$((m * 60))
    [ "$t" -le "$s" ] || continue
    printf '%-20s %14s %14s %14s %14s %14s %14s\n' "$m min" "$(mib "$(at rss $t "$d/rec.log" 3)")" \
      "$(mib "$(at idle $t "$d/idle.log" 3)")" "$(mib "$(at "" $t "$o" 3)")" "$(mib "$(at "" $t "$o" 4)")" \
      "$(mib "$(at "" $t "$o" 2)")" "$(mib "$(at "" $t "$o" 5)")"
  done
  # The peak: the kernel's high-water mark lags behind the RSS itself, so
  # the larger of it and the samples.
  speak=$(awk '$1 ~ /^[0-9]+$/ && $4 != "-" && $4 > m {m = $4} END {print m + 0}' "$o")
  hw=$(awk '{for (i = 1; i < NF; i++) if ($i == "peak") print $(i + 1)}' <<<"$sl")
  [ -z "$hw" ] || [ "$hw" -le "$speak" ] || speak=$hw
  [ -n "$sl" ] || speak=-
  ipeak=$(awk '$1 ~ /^[0-9]+$/ && $3 > m {m = $3} END {print m + 0}' "$o")
  bpeak=${peak:-}
  [ -z "$bpeak" ] || [ "$bpeak" -ge "${smax:-0}" ] || bpeak=$smax
  printf '%-20s %14s %14s %14s %14s\n' peak "$(mib "$bpeak")" \
    "$(mib "$(awk '/^idle peak/ {print $3}' "$d/idle.log")")" "$(mib "$ipeak")" "$(mib "$speak")"
  field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' <<<"$sl"; }
  # Without a recording station the idle one was last read at the stop.
  [ -n "$sl" ] || sl="idle-station $(at "" "$s" "$o" 3)"
  printf '%-20s %14s %14s %14s %14s\n' "5 s after the stop" "$(mib "$a5")" \
    "$(mib "$(at idle $(((s + 10) / 10 * 10)) "$d/idle.log" 3)")" "" "$(mib "$(field after5)")"
  printf '%-20s %14s %14s %14s %14s\n' "30 s after the stop" "$(mib "$a30")" \
    "$(mib "$(at idle $(((s + 30) / 10 * 10)) "$d/idle.log" 3)")" "$(mib "$(field idle-station)")" \
    "$(mib "$(field after30)")"
  printf '%-20s %14s\n' "then malloc_trim(0)" "$(mib "$trimmed")"
  grep '^heap' "$d/rec.log" | sed 's/^/audio_bench /' || true
  grep '^rss stop' "$d/rec.log" | sed 's/^rss /audio_bench /' || true
  [ -z "$sl" ] || echo "station: file $(field file), wall from click to click $(field wall) s"
done
