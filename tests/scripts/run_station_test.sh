#!/usr/bin/env bash
# run-station.sh on a machine with no microphone, under a virtual X display:
# the station gets the virtual headset, the equipment check records test.ogg
# from the demo voice and plays it back into the earphones file (no sound
# device at all) or into the machine's sound server (one with an output only),
# and when the station ends (by itself, or the script on Ctrl+C) nothing the
# run started is left.
#   run_station_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
src=$1 build=$2 work=$3
for tool in Xvfb xdotool sox; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh)"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/xdg" "$work/home"
chmod 700 "$work/xdg"

xvfb_pid= run_pid= parec_pid=
machine=$work/machine-server
cleanup() {
  [ -z "$run_pid" ] || { kill "$run_pid" 2>/dev/null; wait "$run_pid" 2>/dev/null; } || true
  [ -z "$parec_pid" ] || { kill "$parec_pid" 2>/dev/null; wait "$parec_pid" 2>/dev/null; } || true
  "$src/scripts/audio-rig/stop.sh" "$machine" >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; } || true
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(cat "$work/display")

# No sound device and no sound server, whatever this machine has; the case
# with an output has a server of its own.
export XDG_RUNTIME_DIR=$work/xdg HOME=$work/home ZULT_BUILD_DIR=$build
export PULSE_SERVER=unix:$work/no-server ZULT_ALSA_PCM_LIST=$work/no-cards
unset QT_QPA_PLATFORM ALSA_CONFIG_PATH

failed=0
fail() { echo "FAIL [$ending]: $*"; failed=1; }
# Seconds of audio in FILE (0 if it does not decode) and its RMS amplitude.
length() { sox --i -D "$1" 2>/dev/null || echo 0; }
rms() { sox "$1" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'; }
# Processes that carry MARK in their environment: everything the run started.
marked() { grep -lsxz "ZULT_RUN_MARK=$1" /proc/[0-9]*/environ | cut -d/ -f3 || true; }

# Job control: the run script gets a process group of its own, which Ctrl+C in
# a terminal signals as a whole (and SIGINT is not ignored in it).
set -m
for ending in station-ends ctrl-c output-only; do
  dir=$work/$ending
  mkdir -p "$dir"
  server=$PULSE_SERVER heard=$dir/virtual-audio/earphones.wav
  if [ $ending = output-only ]; then
    ZULT_RIG_MIC=none "$src/scripts/audio-rig/start.sh" "$machine" >/dev/null
    server=unix:$machine/run/pulse/native heard=$dir/heard.raw
    PULSE_SERVER=$server parec -d vout.monitor --raw --format=s16le --rate=44100 --channels=2 >"$heard" &
    parec_pid=$!
  fi
  mark=$dir:$$
  PULSE_SERVER=$server ZULT_RUN_MARK=$mark ZULT_STATION_DIR=$dir/station ZULT_VIRTUAL_AUDIO_DIR=$dir/virtual-audio \
    "$src/scripts/run-station.sh" --no-build >"$dir/run.log" 2>&1 &
  run_pid=$!
  win=
  for _ in $(seq 1 150); do
    win=$(xdotool search --name "Станция записи устных ответов" 2>/dev/null | head -1) && [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    fail "the station window did not appear"; cat "$dir/run.log"; kill "$run_pid"; wait "$run_pid" || true; run_pid=; continue
  fi
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$win")"   # X Y WIDTH HEIGHT
  # "Проверить качество записи", then "Завершить запись и воспроизвести".
  xdotool mousemove $((X + 184)) $((Y + 94)) click 1; sleep 2
  xdotool mousemove $((X + 184)) $((Y + 94)) click 1
  # Until the playback (about 2 s) has been heard: the earphones hear the
  # sink's monitor, which runs before it too, so the file's growth since the
  # click counts.
  growing=$dir/virtual-audio/earphones.raw
  [ $ending != output-only ] || growing=$heard
  clicked=$(stat -c %s "$growing" 2>/dev/null || echo 0)
  for _ in $(seq 1 100); do
    [ "$(stat -c %s "$growing" 2>/dev/null || echo 0)" -ge $((clicked + 441000)) ] && break
    sleep 0.1
  done

  if [ $ending = ctrl-c ]; then
    kill -INT -- "-$run_pid"; want=130
  else
    xdotool mousemove $((X + 892)) $((Y + 634)) click 1; want=0   # "Выйти из программы"
    for _ in $(seq 1 50); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$run_pid" 2>/dev/null && { fail "the station did not end"; kill "$run_pid"; }
  fi
  rc=0; wait "$run_pid" || rc=$?; run_pid=
  [ $rc = $want ] || fail "run-station.sh exited $rc, expected $want"
  if [ -n "$parec_pid" ]; then
    kill "$parec_pid"; wait "$parec_pid" || true; parec_pid=
    "$src/scripts/audio-rig/stop.sh" "$machine"
    sox -t raw -r 44100 -c 2 -b 16 -e signed "$heard" "$dir/heard.wav"
    heard=$dir/heard.wav earphones="the real output (pulse:$server)"
  else
    earphones=$dir/virtual-audio/earphones.wav
  fi

  said=$(grep -c '^run-station: no microphone found, so a virtual headset' "$dir/run.log" || true)
  [ "$said" = 1 ] || fail "no one line about the virtual headset"
  grep -qF "the recordings go to $dir/station." "$dir/run.log" || fail "the line does not say where the recordings go"
  grep -qF "earphones go to $earphones;" "$dir/run.log" || fail "the line does not say the earphones go to $earphones"
  for f in "$dir/station/test.ogg" "$heard"; do
    len=$(length "$f")
    awk -v l="$len" 'BEGIN { exit !(l >= 1.0) }' || fail "$f: $len s of audio, expected about 2 s"
    level=$(rms "$f")
    awk -v r="${level:-0}" 'BEGIN { exit !(r > 0.01) }' || fail "$f: RMS amplitude ${level:-none}, expected the demo voice"
  done
  left=$(marked "$mark")
  [ -z "$left" ] || { fail "left running:"; ps -o pid,args -p "$(echo $left | tr ' ' ,)"; kill -9 $left 2>/dev/null || true; }
  ls "$dir/virtual-audio"/*.pid >/dev/null 2>&1 && fail "pid files left in $dir/virtual-audio"
  [ $failed = 0 ] || { echo "--- run.log"; cat "$dir/run.log"; }
done
exit $failed
