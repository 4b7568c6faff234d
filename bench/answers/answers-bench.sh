#!/usr/bin/env bash
# zult-answers against the plain tools on one exam day, side by side in one
# run:
#   copy (temporary name, fsync of file and folder, read back from the device,
#   SHA-256, rename; manifest last)  vs  sha256sum of the source for a list,
#   cp -r, sync, sha256sum -c on the copy;
#   report (every recording decoded to its end on JOBS threads)  vs  oggdec
#   decoding the same files one after another.
#
#   bench/answers/answers-bench.sh BUILD_DIR [JOBS] [RUNS]
# The day (60 participants, 180 recordings of 2 minutes) is made once into
# BUILD_DIR/bench-answers/day from three recordings encoded by oggenc; the
# copies go to BUILD_DIR/bench-answers (same file system). Not part of ctest.
set -euo pipefail

build=$(cd "${1:?BUILD_DIR}" && pwd)
jobs=${2:-4}
runs=${3:-3}
tool=$build/tools/zult-answers/zult-answers
work=$build/bench-answers
day=$work/day
[ -x "$tool" ] || { echo "build zult-answers first" >&2; exit 1; }
mkdir -p "$work"

if [ ! -f "$day/.complete" ]; then
  rm -rf "$day" "$work/src"
  mkdir -p "$work/src"
  espeak-ng -v ru -w "$work/src/sp.wav" "Летом я люблю ездить на море с семьёй. Мы живём в палатке и каждый день купаемся."
  for i in 1 2 3; do
    # speech at three levels over a quiet room, 120 s
    sox "$work/src/sp.wav" -r 44100 -c 2 "$work/src/sp$i.wav" gain -n -$((i * 6)) repeat 30 trim 0 120
    sox -n -r 44100 -c 2 -b 16 "$work/src/room$i.wav" synth 120 pinknoise vol 0.003
    sox -m "$work/src/sp$i.wav" "$work/src/room$i.wav" -b 16 "$work/src/a$i.wav"
    oggenc -Q "$work/src/a$i.wav" -o "$work/src/a$i.ogg"
  done
  station=$day/Answer_2026-12-20_1_000123_0045_1
  for n in $(seq 1 60); do
    code=$(printf %04d $((n * 7)))
    mkdir -p "$station/$code"
    k=0
    for nn in 00 19 20; do
      k=$((k + 1))
      cp "$work/src/a$k.ogg" "$station/$code/${code}_$nn.ogg"
    done
  done
  touch "$day/.complete"
fi

files=$(find "$day" -name '*.ogg' | wc -l)
bytes=$(du -sb "$day" | cut -f1)
echo "day: $files recordings, $((bytes / 1000000)) MB; jobs $jobs; $runs runs each, medians"

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

ours_copy() {
  rm -rf "$work/c1"; mkdir -p "$work/c1"
  "$tool" copy --no-report "$day" "$work/c1"
}
plain_copy() {
  rm -rf "$work/c2"; mkdir -p "$work/c2"
  (cd "$day" && find Answer_* -type f | sort | xargs sha256sum >"$work/plain.sha256")
  cp -r "$day"/Answer_* "$work/c2/"
  sync
  (cd "$work/c2" && sha256sum -c --quiet "$work/plain.sha256")
}
plain_copy_given_list() {
  rm -rf "$work/c2"; mkdir -p "$work/c2"
  cp -r "$day"/Answer_* "$work/c2/"
  sync
  (cd "$work/c2" && sha256sum -c --quiet "$work/plain.sha256")
}
ours_report() { "$tool" report --jobs "$jobs" "$day"; }
oggdec_all() { find "$day" -name '*.ogg' | sort | while read -r f; do oggdec -Q -o /dev/null "$f"; done; }

# warm the page cache for both sides alike
find "$day" -name '*.ogg' -exec cat {} + >/dev/null

declare -a a b c r o
for i in $(seq 1 "$runs"); do
  a+=("$(seconds ours_copy)")
  b+=("$(seconds plain_copy)")
  c+=("$(seconds plain_copy_given_list)")
  r+=("$(seconds ours_report)")
  o+=("$(seconds oggdec_all)")
done
A=$(printf '%s\n' "${a[@]}" | median); B=$(printf '%s\n' "${b[@]}" | median); C=$(printf '%s\n' "${c[@]}" | median)
R=$(printf '%s\n' "${r[@]}" | median); O=$(printf '%s\n' "${o[@]}" | median)
/usr/bin/time -o "$work/rss" -f %M "$tool" report --jobs "$jobs" "$day" >/dev/null
rss=$(cat "$work/rss")
rm -rf "$work/c1"; mkdir -p "$work/c1"
/usr/bin/time -o "$work/rss" -f %M "$tool" copy --no-report "$day" "$work/c1" >/dev/null 2>&1
rss_copy=$(cat "$work/rss")
rm -rf "$work/c1" "$work/c2"

echo "copy, verified:                      $A s  (all runs: ${a[*]})"
echo "sha256sum + cp -r + sync + sha256sum -c: $B s  (all runs: ${b[*]})"
echo "cp -r + sync + sha256sum -c (list given): $C s  (all runs: ${c[*]})"
echo "ratio copy / plain:                  $(echo "scale=3; $A / $B" | bc)  (goal <= 1.2); against the list-given form $(echo "scale=3; $A / $C" | bc)"
echo "report --jobs $jobs:                     $R s  (all runs: ${r[*]})"
echo "oggdec one after another:            $O s  (all runs: ${o[*]})"
echo "ratio report / (oggdec / $jobs):        $(echo "scale=3; $R / ($O / $jobs)" | bc)  (goal <= 1.1)"
echo "peak memory: report $((rss / 1024)) MiB, copy $((rss_copy / 1024)) MiB (goal < 100 MB)"
