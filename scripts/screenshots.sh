#!/usr/bin/env bash
# Takes a screenshot of every screen of the real station under a virtual X
# display, walking one participant through it with mouse and keyboard as a
# person would, on the demo materials, started by scripts/run-station.sh on
# its virtual headset.
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]      (defaults: build docs/screenshots)
# Needs: xvfb xauth xdotool imagemagick, and the audio rig's tools.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-$here/docs/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)

for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is not installed" >&2; exit 1; }
done
[ -x "$build/zult-station" ] && [ -f "$build/demo/kim.zult" ] || { echo "screenshots: build first ($build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/xdg"
chmod 700 "$work/xdg"

# The station as the README's first command runs it on a machine without
# sound: the virtual headset with the demo voice.
export XDG_RUNTIME_DIR=$work/xdg ZULT_BUILD_DIR="$build" ZULT_STATION_DIR="$work/station"
export ZULT_VIRTUAL_AUDIO_DIR="$work/virtual-audio" RUN="$here/scripts/run-station.sh"
export STATION_DIR="$work/station" OUT="$out"

xvfb-run -a -s "-screen 0 1280x800x24" bash -s <<'WALK'
set -euo pipefail
"$RUN" --no-build --virtual-audio >"$STATION_DIR.log" 2>&1 &
pid=$!
# However the walk ends, the run script ends the station and its headset.
trap 'kill $pid 2>/dev/null && wait $pid 2>/dev/null; true' EXIT
win=
for _ in $(seq 1 100); do
  win=$(xdotool search --name "Станция записи устных ответов" 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "screenshots: the station window did not appear" >&2; cat "$STATION_DIR.log" >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"   # X Y WIDTH HEIGHT
# Client coordinates of the 1016 x 713 window; screens below the header bar
# start 50 px lower.
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep "${3:-0.4}"; }
typed() { xdotool type --delay 60 "$1"; sleep 0.3; }
shot() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$OUT/$1.png"; echo "$1.png"; }
screen() { import -window root "$OUT/$1.png"; echo "$1.png"; }   # a window over the whole screen

# 1: equipment check, during its test recording: the level meter shows the
# headset's sound.
click 184 94 1.5            # "Проверить качество записи"
shot 01-equipment-check
click 184 94 0.8            # "Завершить запись и воспроизвести"
shot 02-equipment-check-recording-question
click 854 94                # "Да"
click 184 170 1             # "Проверить отображение текста заданий"
screen 03-text-display-test
xdotool key Return; sleep 0.6   # "Закрыть"
click 854 170               # "Да"
click 581 256; typed 123    # school login
click 581 308; typed 45     # room
click 581 356; typed 1      # station
shot 04-equipment-check-complete
click 304 612 1             # on to the participant

# 5: participant code.
click 255 659; typed 0042   # the code field on the bottom panel
shot 05-code-entry
click 486 659 1            # "Начать выполнение работы"

# 6: spoken code.
shot 06-code-recording
click 488 212 1.5
click 488 212 0.8
shot 07-code-recording-question
click 448 354 0.6           # "Да"
click 508 653 1.5           # on to the tasks

# 10: preparation for task 19 (header bar above).
shot 08-preparation-19
click 971 692 0.6           # "Я готов!"
screen 09-preparation-question
xdotool key Return; sleep 1.8   # "Да": the next tick moves on
# 11: countdown, then the answer.
shot 10-countdown
sleep 3.5
shot 11-answer-19
click 960 688 0.6           # "Завершить ответ!"
xdotool key Return; sleep 5.5   # then the countdown of task 20
shot 12-preparation-20
click 971 692 0.6
xdotool key Return; sleep 6
shot 13-answer-20
click 960 688 0.6
xdotool key Return; sleep 1.5

# 40: playback.
click 508 212 0.8           # the spoken code
shot 14-playback
click 507 360 1             # "Завершить выполнение работы участником!"

# 50: end of participant.
shot 15-end-of-participant
click 658 475 1             # "Завершить работу станции"
for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "screenshots: the station did not end" >&2; exit 1; fi
head -1 "$STATION_DIR.log"
find "$STATION_DIR" -name '*.ogg' | sed "s|$STATION_DIR/||" | sort
WALK
