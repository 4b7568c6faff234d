#!/usr/bin/env bash
# Launch → main window mapped, and launch → first screen fully painted: the
# station on the demo materials and the virtual audio device, against a bare
# Qt window, alternating in one run.
#   bench/startup/run.sh [BUILD_DIR] [ROUNDS]
# ZULT_STATION=PROGRAM measures another build of the station; ZULT_STATION2=
# PROGRAM[:PROGRAM...] adds more to the same rounds (a before/after side by
# side, with the median of each round's difference from the first station).
# Runs on a private Xvfb: mapping and drawing are the X server's own events,
# seen from outside the process (bench_mapwatch), so neither program is
# instrumented and both pay the same for the connection, the platform plugin
# and the fonts. The offscreen platform maps nothing and so has no such moment
# to measure.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-21}
cmake --build "$build" --target zult-station demo_materials bench_mapwatch bench_bare_window >/dev/null
command -v Xvfb >/dev/null || { echo "startup bench: Xvfb is not installed (scripts/install-deps.sh)" >&2; exit 1; }

tmp=$(mktemp -d /tmp/zult-bench-startup.XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  "$here/scripts/audio-rig/stop.sh" "$tmp/rig" >/dev/null 2>&1 || true
  [ -n "${ZULT_BENCH_KEEP:-}" ] && echo "kept $tmp" >&2 || rm -rf "$tmp"
}
trap cleanup EXIT

"$here/scripts/audio-rig/start.sh" "$tmp/rig" >/dev/null
exec 3>"$tmp/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { echo "startup bench: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }

mkdir -p "$tmp/station" "$tmp/xdg" "$tmp/home"
chmod 700 "$tmp/xdg"
cp "$build/demo/kim.zult" "$tmp/station/"
export DISPLAY=:$(head -n1 "$tmp/display") QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$tmp/xdg HOME=$tmp/home
export PULSE_SERVER=unix:$tmp/rig/run/pulse/native ALSA_CONFIG_PATH=$tmp/rig/asound.conf

watch=$build/bench/startup/bench_mapwatch
# The programs of each round: the bare window, the station, and the other
# build of a before/after (ZULT_STATION2) in the same rounds.
programs=("$build/bench/startup/bench_bare_window" "${ZULT_STATION:-$build/zult-station}")
[ -n "${ZULT_STATION2:-}" ] && IFS=: read -r -a more <<<"$ZULT_STATION2" && programs+=("${more[@]}")
n=${#programs[@]}
measure() {
  (cd "$tmp/station" && "$watch" 10 "$@" 2>"$tmp/stderr.log") ||
    { echo "startup bench: $1 did not map and paint a window:" >&2; grep -v propagateSizeHints "$tmp/stderr.log" >&2; exit 1; }
}
# Two rounds to warm the page cache, then the measured ones; the order
# rotates so no program always runs right after another.
for ((i = -2; i < rounds; i++)); do
  for ((k = 0; k < n; k++)); do
    p=$(((k + i + 2) % n))
    r=$(measure "${programs[p]}")
    ((i < 0)) || echo "$r" >>"$tmp/times.$p"
  done
done

stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f %.1f %.1f", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
report() {
  local what=$1 field=$2
  printf 'launch → %s, median of %d (min..max), ms\n' "$what" "$rounds"
  read -r bm bmin bmax <<<"$(cut -d' ' -f"$field" "$tmp/times.0" | stats)"
  local medians=()
  for ((k = 1; k < n; k++)); do
    read -r sm smin smax <<<"$(cut -d' ' -f"$field" "$tmp/times.$k" | stats)"
    medians+=("$sm")
    local label='station on the demo materials and the virtual device'
    ((n > 2)) && label="station $k: ${programs[k]}"
    printf '  %-53s  %6.1f  (%s..%s)\n' "$label" "$sm" "$smin" "$smax"
  done
  printf '  %-53s  %6.1f  (%s..%s)\n' "bare Qt window" "$bm" "$bmin" "$bmax"
  for ((k = 1; k < n; k++)); do
    local which=
    ((n > 2)) && which=" station $k"
    awk -v s="${medians[k - 1]}" -v b="$bm" -v w="$which" 'BEGIN { printf "  ratio%s %.2f   goal <= 1.5\n", w, s / b }'
  done
  for ((k = 2; k < n; k++)); do
    read -r dm dmin dmax <<<"$(paste -d' ' <(cut -d' ' -f"$field" "$tmp/times.$k") <(cut -d' ' -f"$field" "$tmp/times.1") |
      awk '{ print $1 - $2 }' | stats)"
    printf '  station %d − station 1, each round                    %6.1f  (%s..%s)\n' "$k" "$dm" "$dmin" "$dmax"
  done
}
report "window mapped" 1
report "first screen fully painted" 2
