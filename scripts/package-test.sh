#!/usr/bin/env bash
# Builds the Debian package and tests it as an exam room gets it: installs it
# into a clean minimal Debian root (debootstrap; the dependencies come from
# Debian's mirror), starts the installed station through its launcher in a
# fresh station folder holding the installed demo materials, under Xvfb with a
# virtual headset, and checks that it shows its first screen: one borderless
# 1016x713 window and no message box, the texts of screen 1 read back from a
# screenshot, nothing written into the folder at start-up; then it clicks
# through the recording test of screen 1 (test.ogg by the installed encoder,
# played back into the virtual headset).
# In the root it then tries the kiosk: cage on its headless backend running
# the installed kiosk script as an ordinary user, screenshot by grim.
#
#   scripts/package-test.sh [--host] [--no-kiosk] [--keep]
#     --host      install with dpkg -i + apt-get -f install on this machine
#                 instead of a clean root (changes this machine; no kiosk try)
#     --no-kiosk  skip the kiosk try
#     --keep      keep the test root for a look afterwards
#   ZULT_BUILD_DIR        build folder (default build-package)
#   ZULT_DEBIAN_MIRROR    mirror for the root (default http://deb.debian.org/debian)
#
# Needs root (chroot, dpkg) and network access to Debian's mirror. Takes a few
# minutes, so it is not part of ctest. Results and pictures are left in
# BUILD/package-test/.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
mode=root kiosk=1 keep=
for arg in "$@"; do
  case $arg in
    --host) mode=host; kiosk= ;;
    --no-kiosk) kiosk= ;;
    --keep) keep=1 ;;
    --in-namespace) ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "package-test: unknown argument $arg" >&2; exit 2 ;;
  esac
done

say() { printf 'package-test: %s\n' "$*"; }
die() { printf 'package-test: FAILED: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (chroot and dpkg)"

# The root's mounts live in a mount namespace of their own: whatever way this
# script ends, they vanish with it and never leak into the machine.
if [ "$mode" = root ] && [ "${ZULT_PKGTEST_NS:-}" != 1 ]; then
  ZULT_PKGTEST_NS=1 exec unshare --mount --propagation private -- "$0" --in-namespace "$@"
fi

build=${ZULT_BUILD_DIR:-$here/build-package}
out=$build/package-test
mirror=${ZULT_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
title="Станция записи устных ответов ЗУЛТ по иностранным языкам 2018"
checks=0
pass() { checks=$((checks + 1)); say "ok: $*"; }

# ---- tools ------------------------------------------------------------------
"$here/scripts/install-deps.sh"
tools=(xvfb x11-utils xdotool imagemagick tesseract-ocr tesseract-ocr-rus desktop-file-utils)
[ "$mode" = root ] && tools+=(debootstrap)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# ---- build the package ------------------------------------------------------
t0=$SECONDS
deb=$(ZULT_BUILD_DIR=$build "$here/scripts/build-deb.sh" | tail -n 1)
say "built $(basename "$deb") ($(stat -c %s "$deb") bytes) in $((SECONDS - t0)) s"

rm -rf "$out"
mkdir -p "$out"

# ---- the package itself -----------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
say "Depends: $depends"
for need in libqt6widgets6 libqt6gui6 libqt6core6 libportaudio2 libvorbisfile3 zlib1g vorbis-tools fonts-liberation; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || die "the package does not depend on $need"
done
# A kiosk needs no desktop dialog program (GTK, WebKit, GStreamer with it).
! grep -Eq "(^|, )(zenity|kdialog)( |,|$)" <<<"$depends" || die "the package depends on a dialog program: $depends"
pass "depends on Qt, PortAudio, libvorbisfile, zlib, vorbis-tools, fonts-liberation, and no dialog program"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/zult-station ./usr/bin/kimtool ./usr/bin/zult-answers ./usr/bin/zult-station-launch ./usr/bin/zult-station-kiosk ./usr/bin/zult-station-endofday \
         ./usr/share/applications/zult-station.desktop ./usr/share/icons/hicolor/scalable/apps/zult-station.svg \
         ./usr/share/zult-station/demo/kim.zult ./etc/zult-station/station-dir \
         ./usr/share/wayland-sessions/zult-station-kiosk.desktop \
         ./usr/share/doc/zult-station/copyright ./usr/share/doc/zult-station/changelog.Debian.gz; do
  grep -qxF "$f" <<<"$contents" || die "the package lacks $f"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/zult-station/station-dir \
  || die "/etc/zult-station/station-dir is not a conffile (an upgrade would overwrite the room's setting)"
for page in zult-station zult-station-launch zult-station-kiosk zult-station-endofday zult-answers kimtool; do
  for dir in ./usr/share/man/man1 ./usr/share/man/ru/man1; do
    grep -qxF "$dir/$page.1.gz" <<<"$contents" || die "the package lacks the manual page $dir/$page.1.gz"
  done
done
pass "holds the programs, launcher, desktop entry, icon, demo materials, kiosk session, manual pages (en, ru), copyright, changelog; /etc file is a conffile"

unpacked=$out/unpacked
dpkg-deb -x "$deb" "$unpacked"
for d in "$unpacked"/usr/share/applications/zult-station.desktop "$unpacked"/usr/share/wayland-sessions/zult-station-kiosk.desktop; do
  desktop-file-validate "$d" || die "$(basename "$d") does not validate"
done
pass "desktop entries validate"

# ---- install ------------------------------------------------------------------
# Background programs, each started in a process group of its own (setsid),
# so that ending one ends what it started.
declare -a groups=()
rig=
mounted_under() { awk -v r="$1/" 'index($2 "/", r) == 1 {print $2}' /proc/self/mounts; }
cleanup() {
  set +e
  for g in "${groups[@]}"; do kill -- "-$g" 2>/dev/null; done
  for g in "${groups[@]}"; do wait "$g" 2>/dev/null; done
  [ -n "$rig" ] && "$here/scripts/audio-rig/stop.sh" "$rig" >/dev/null 2>&1
  if [ "$mode" = root ] && [ -n "${root:-}" ]; then
    # Only this namespace sees these mounts; they go before any file does,
    # and nothing is removed while one is left (it would reach the machine's
    # own /dev or /sys).
    mounted_under "$root" | sort -r | while read -r m; do umount -l "$m"; done
    if [ -z "$keep" ]; then
      if [ -z "$(mounted_under "$root")" ]; then
        rm -rf --one-file-system "$root"
      else
        echo "package-test: left $root in place: still mounted: $(mounted_under "$root" | tr '\n' ' ')" >&2
      fi
    fi
  fi
  [ -n "$rig" ] && rm -rf "$rig"
  [ "$mode" = host ] && [ -n "${station:-}" ] && [ -z "$keep" ] && rm -rf "$station"
}
trap cleanup EXIT

# Runs a command in the installed system, with a clean environment.
inroot() { "${runner[@]}" "$@"; }

t0=$SECONDS
if [ "$mode" = root ]; then
  base=$build/package-test-base-$suite.tar
  if [ ! -s "$base" ]; then
    say "making a minimal $suite root (debootstrap, once; kept in $(basename "$base"))"
    tmp=$build/package-test-base.tmp
    rm -rf "$tmp"
    debootstrap --variant=minbase "$suite" "$tmp" "$mirror" >"$build/package-test-debootstrap.log" 2>&1 \
      || die "debootstrap failed, see $build/package-test-debootstrap.log"
    tar -C "$tmp" -cf "$base.part" .
    mv "$base.part" "$base"
    rm -rf "$tmp"
  fi
  root=$out/root
  mkdir -p "$root"
  tar -C "$root" -xf "$base"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # No services start inside the root.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  cp "$deb" "$root/tmp/"
  runner=(chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
  inroot apt-get -q update >"$out/apt.log" 2>&1 || die "apt-get update in the root failed, see $out/apt.log"
  # Without recommends: the declared dependencies alone must be enough.
  inroot apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >>"$out/apt.log" 2>&1 \
    || die "installing the package into a clean root failed, see $out/apt.log"
  pulled=$(sed -n 's/^\([0-9]*\) upgraded, \([0-9]*\) newly installed.*/\2/p' "$out/apt.log" | tail -n 1)
  space=$(sed -n 's/^After this operation, \(.*\) of additional disk space will be used.*/\1/p' "$out/apt.log" | tail -n 1)
  pass "installs into a clean $suite root with its dependencies from the mirror: $pulled packages, $space ($((SECONDS - t0)) s)"
  # The route from ALSA to the sound server (one of the recommended ones),
  # so the station reaches the virtual headset below.
  inroot apt-get install -y -q --no-install-recommends libasound2-plugins >>"$out/apt.log" 2>&1 \
    || die "installing libasound2-plugins failed, see $out/apt.log"
  prefix=$root
else
  dpkg -i "$deb" >"$out/apt.log" 2>&1 || DEBIAN_FRONTEND=noninteractive apt-get -f install -y -q >>"$out/apt.log" 2>&1 \
    || die "installing the package failed, see $out/apt.log"
  dpkg-query -W -f='${Status}' zult-station | grep -q "install ok installed" || die "the package is not installed"
  pass "installs on this machine ($((SECONDS - t0)) s)"
  runner=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)
  prefix=
fi

missing_libs=$(inroot ldd /usr/bin/zult-station /usr/bin/kimtool /usr/bin/zult-answers | grep "not found" || true)
[ -z "$missing_libs" ] || die "installed programs miss libraries: $missing_libs"
inroot sh -c 'command -v oggenc' >/dev/null || die "the encoder oggenc is not installed"
inroot fc-match Arial | grep -qi liberation || die "Arial does not resolve to Liberation Sans: $(inroot fc-match Arial)"
pass "installed programs find their libraries, oggenc and an Arial-metric font"

# ---- the station's first screen ---------------------------------------------
display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || die "no free X display number"
setsid Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
groups+=($!)
for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
[ -S "/tmp/.X11-unix/X$display" ] || die "Xvfb did not start, see $out/xvfb.log"
export DISPLAY=:$display

rig=$(mktemp -d /tmp/zult-pkgtest-rig.XXXXXX)
"$here/scripts/audio-rig/start.sh" "$rig" >"$out/rig.log" 2>&1 || die "the virtual headset did not start, see $out/rig.log"
if [ "$mode" = root ]; then
  mkdir -p "$root/tmp/.X11-unix" "$root$rig"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  mount --bind "$rig" "$root$rig"
fi

if [ "$mode" = root ]; then
  station=/srv/zult-station-test
else
  station=$(mktemp -d /tmp/zult-pkgtest-station.XXXXXX)
fi
rm -rf "$prefix$station"
mkdir -p "$prefix$station"
cp "$prefix/usr/share/zult-station/demo/kim.zult" "$prefix$station/"
if [ "$mode" = root ]; then
  # As the technician sets a room up: the folder in the system-wide file.
  printf '%s\n' "$station" >>"$root/etc/zult-station/station-dir"
  launch=(zult-station-launch)
else
  launch=(zult-station-launch "$station")
fi

t0=$(date +%s%N)
setsid "${runner[@]}" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$rig/run" HOME="$rig/home" \
  PULSE_SERVER="unix:$rig/run/pulse/native" ALSA_CONFIG_PATH="$rig/asound.conf" \
  "${launch[@]}" >"$out/station.log" 2>&1 &
station_pid=$!
groups+=($station_pid)

# Top-level windows of the station that are on screen: "id name WxH+X+Y".
station_windows() {
  xwininfo -root -children 2>/dev/null | awk '/\("zult-station" "zult-station"\)/ {print $1}' | while read -r id; do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    grep -q "Map State: IsViewable" <<<"$info" || continue
    w=$(awk '/Width:/ {print $2}' <<<"$info"); h=$(awk '/Height:/ {print $2}' <<<"$info")
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info"); y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
    name=$(xprop -id "$id" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^"]*"\(.*\)"$/\1/p')
    printf '%s\t%s\t%sx%s+%s+%s\n' "$id" "$name" "$w" "$h" "$x" "$y"
  done
}

main=
for _ in $(seq 1 300); do
  kill -0 "$station_pid" 2>/dev/null || die "the station ended at start-up: $(cat "$out/station.log")"
  main=$(station_windows | awk -F'\t' -v t="$title" '$2 == t' | head -n 1)
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || die "no main window within 30 s; windows: $(station_windows)"
shown_ms=$((($(date +%s%N) - t0) / 1000000))
sleep 1.5 # lets the first screen paint and any start-up message box appear

windows=$(station_windows)
printf '%s\n' "$windows" >"$out/windows.txt"
count=$(grep -c . <<<"$windows" || true)
import -window root "$out/screen.png"
[ "$count" -eq 1 ] || die "$count station windows on screen, a message box among them? $(tr '\n' ' ' <<<"$windows") (screen.png)"
id=$(cut -f1 <<<"$windows")
geometry=$(cut -f3 <<<"$windows")
[ "${geometry%%+*}" = 1016x713 ] || die "the main window is $geometry, not 1016x713"
# Motif hints: flags with the decorations bit, and no decorations.
hints=$(xprop -id "$id" _MOTIF_WM_HINTS)
grep -Eq '= 0x[0-9a-f]*[2367abef], 0x[0-9a-f]+, 0x0(,|$)' <<<"$hints" || die "the main window asks for a frame: $hints"
border=$(xwininfo -id "$id" | awk '/Border width:/ {print $3}')
[ "$border" = 0 ] || die "the main window has a $border px border"
pass "one borderless 1016x713 main window, titled, no message box (shown $shown_ms ms after launch)"

import -window "$id" "$out/window.png"
convert "$out/window.png" -resize 200% -colorspace Gray "$out/window-ocr.png"
tesseract "$out/window-ocr.png" - -l rus --psm 11 2>/dev/null | tr -s ' \n' ' ' >"$out/ocr.txt"
found=
for marker in "Проверить качество записи" "Проверить отображение текста" "Экран 1"; do
  if grep -qF "$marker" "$out/ocr.txt"; then found=$marker; break; fi
done
[ -n "$found" ] || die "screen 1 is not recognisable on the screenshot (window.png); read: $(cat "$out/ocr.txt")"
pass "the screenshot shows screen 1 (read back: \"$found\")"

left=$(cd "$prefix$station" && ls -A)
[ "$left" = kim.zult ] || die "start-up left in the station folder: $(tr '\n' ' ' <<<"$left")"
pass "the station folder holds only kim.zult after start-up"

# The recording test of screen 1, clicked as the organiser clicks it: the
# installed encoder (vorbis-tools) must write test.ogg and the installed
# decoder must play it back into the virtual headset.
# Words on the station's window read by OCR: "x y w h word", window pixels.
window_words() {
  import -window "$id" "$out/$1.png"
  convert "$out/$1.png" -resize 200% -colorspace Gray "$out/$1-ocr.png"
  tesseract "$out/$1-ocr.png" - -l rus --psm 11 tsv 2>/dev/null \
    | awk -F'\t' 'NR > 1 && $12 != "" && $11 > 50 {printf "%d %d %d %d %s\n", $7/2, $8/2, $9/2, $10/2, $12}'
}
# Clicks the middle of the first word WORD on the window.
click_word() {
  local box
  box=$(window_words "$1" | awk -v w="$2" '$5 == w {print; exit}')
  [ -n "$box" ] || die "no \"$2\" on the station's window ($1.png)"
  read -r x y w h _ <<<"$box"
  xdotool mousemove --window "$id" $((x + w / 2)) $((y + h / 2)) click 1
  clicked_ms=$(($(date +%s%N) / 1000000))
}
# The station plays through the sound server: what reaches the headset is
# heard on the monitor of the rig's sink; sound is what is not silence.
PULSE_SERVER="unix:$rig/run/pulse/native" setsid parec --raw --format=s16le --rate=44100 --channels=2 \
  --latency-msec=20 --device=vout.monitor "$rig/heard.raw" </dev/null >/dev/null 2>&1 &
groups+=($!)
heard() { tr -d '\000' <"$rig/heard.raw" 2>/dev/null | wc -c; }
sleep 0.5
playback_before=$(heard)
click_word rec-1 "качество"
started_ms=$clicked_ms
sleep 2.5
click_word rec-2 "запись"   # the caption is now "Завершить запись и воспроизвести"
recorded=$(awk -v ms=$((clicked_ms - started_ms)) 'BEGIN {printf "%.2f", ms / 1000}')
sleep 2
[ -s "$prefix$station/test.ogg" ] || die "the recording test wrote no test.ogg (rec-2.png)"
length=$(inroot ogginfo "$station/test.ogg" 2>&1 | sed -n 's/.*Playback length: \([0-9]*\)m:\([0-9.]*\)s.*/\1 \2/p')
[ -n "$length" ] || die "test.ogg is not a readable OGG Vorbis file: $(inroot ogginfo "$station/test.ogg" 2>&1 | tail -n 3)"
seconds=$(awk -v m="${length% *}" -v s="${length#* }" 'BEGIN {printf "%.2f", m * 60 + s}')
# Both presses act through a 100 ms timer, so the file lasts about as long as
# the time between the clicks.
awk -v s="$seconds" -v r="$recorded" 'BEGIN {d = s - r; exit !(d > -0.6 && d < 0.6)}' \
  || die "test.ogg lasts $seconds s, the clicks were $recorded s apart"
playback_after=$(heard)
[ "$playback_after" -gt $((playback_before + 44100)) ] || die "nothing was played back into the headset after the recording"
click_word rec-3 "Да"
sleep 1
window_words rec-4 | grep -q "устраивает?" && die "the question stays on screen after \"Да\" (rec-4.png)"
pass "recording test on screen 1: test.ogg of $seconds s ($recorded s between the clicks) by the installed oggenc, played back ($((playback_after - playback_before)) bytes of sound), answered \"Да\""

left=$(cd "$prefix$station" && ls -A | tr '\n' ' ')
[ "$left" = "kim.zult test.ogg " ] || die "after the recording test the station folder holds: $left"

kill -- "-$station_pid" 2>/dev/null || true
wait "$station_pid" 2>/dev/null || true

# The installed zult-answers finds the station folder through the installed
# launcher's configuration and copies what it finds (test.ogg on request),
# verified, with a manifest sha256sum reads.
if [ "$mode" = root ]; then where=(); else where=("$station"); fi
rc=0
# An organiser's session speaks Russian; zult-answers follows the locale.
inroot env LANG=ru_RU.UTF-8 zult-answers report "${where[@]}" >"$out/answers-report.txt" 2>&1 || rc=$?
[ "$rc" -eq 1 ] && grep -q "Папок ответов" "$out/answers-report.txt" \
  || die "zult-answers report on a folder without answers: $(cat "$out/answers-report.txt")"
rm -rf "$prefix/tmp/answers-copy"
mkdir -p "$prefix/tmp/answers-copy"
inroot zult-answers copy --with-test --no-report "$station" /tmp/answers-copy >"$out/answers-copy.txt" 2>&1 \
  || die "zult-answers copy failed: $(cat "$out/answers-copy.txt")"
inroot sh -c 'cd /tmp/answers-copy && sha256sum -c zult-answers.sha256' | grep -q "test.ogg: OK" \
  || die "the copy's manifest does not check with sha256sum"
pass "installed zult-answers: report through the configured folder, verified copy of test.ogg checked by sha256sum"

# ---- kiosk ------------------------------------------------------------------
# The size of what is not black on a screenshot, "WxH+X+Y".
lit_area() { convert "$1" -bordercolor black -border 1 -fuzz 8% -format '%@' info: | awk -F'[x+]' '{printf "%dx%d+%d+%d", $1, $2, $3 - 1, $4 - 1}'; }
# The station's window scaled by the launcher's factor for a screen W x H:
# the largest at which 1016 x 713 fits, to four places, rounded as Qt does.
expected_window() { awk -v w="$1" -v h="$2" 'BEGIN {f = w / 1016; if (h / 713 < f) f = h / 713; f = int(f * 10000) / 10000; printf "%dx%d", int(1016 * f + 0.5), int(713 * f + 0.5)}'; }
# Whether the area "WxH+X+Y" stands in the middle of an output "W0xH0" (1 px).
centred_in() { awk -v a="$1" -v o="$2" 'BEGIN {split(a, r, /[x+]/); split(o, s, /x/); dx = 2 * r[3] + r[1] - s[1]; dy = 2 * r[4] + r[2] - s[2]; exit !(dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2)}'; }
if [ -n "$kiosk" ]; then
  t0=$SECONDS
  # The kiosk has no business with the test's X server.
  umount "$root/tmp/.X11-unix"
  chmod 1777 "$root/tmp/.X11-unix"
  inroot apt-get install -y -q --no-install-recommends cage xwayland qt6-wayland grim adduser >>"$out/apt.log" 2>&1 \
    || die "installing cage, xwayland, qt6-wayland, grim and adduser failed, see $out/apt.log"
  # As the guide makes the exam user (an ASCII comment: chfn refuses others).
  inroot sh -c 'id exam >/dev/null 2>&1 || adduser --disabled-password --gecos "Exam" exam' >>"$out/apt.log" 2>&1 \
    || die "the guide's adduser failed, see $out/apt.log"
  chroot "$root" chown -R exam: "$station"
  kdir=/tmp/kiosk-run
  mkdir -p "$root$kdir"
  chmod 700 "$root$kdir"
  chroot "$root" chown exam: "$kdir"
  # The virtual headset belongs to root; the exam user needs its socket and
  # its capture and playback files.
  touch "$rig/out.raw"
  chmod -R a+rwX "$rig"
  exam_uid=$(chroot "$root" id -u exam)
  # The kiosk on a console (script(1) gives it a terminal), its keyboard a
  # pipe the test writes Enter into.
  mkfifo "$out/kiosk.in"
  setsid sleep 600 >"$out/kiosk.in" &
  groups+=($!)
  setsid chroot --userspec=exam:exam "$root" env -i PATH=/usr/bin:/bin HOME=/home/exam LANG=ru_RU.UTF-8 TERM=dumb \
    XDG_RUNTIME_DIR="$kdir" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    PULSE_SERVER="unix:$rig/run/pulse/native" ALSA_CONFIG_PATH="$rig/asound.conf" \
    script -qec zult-station-kiosk /dev/null <"$out/kiosk.in" >"$out/kiosk.log" 2>&1 &
  kiosk_pid=$!
  groups+=($kiosk_pid)
  # The station the kiosk runs (its process in the exam user's session).
  kiosk_station() { pgrep -u "$exam_uid" -x zult-station | head -n 1; }
  wait_for_station() {
    for _ in $(seq 1 150); do
      kill -0 "$kiosk_pid" 2>/dev/null || die "the kiosk session ended: $(grep -v 'Basic output test failed' "$out/kiosk.log" | tail -n 20)"
      if [ -S "$root$kdir/wayland-0" ] && [ -n "$(kiosk_station)" ]; then sleep 3; return 0; fi
      sleep 0.2
    done
    die "the kiosk started no station, see $out/kiosk.log"
  }
  wait_for_console() { # TEXT COUNT
    for _ in $(seq 1 150); do
      [ "$(grep -cF "$1" "$out/kiosk.log")" -ge "$2" ] && return 0
      sleep 0.2
    done
    die "the kiosk's console does not say \"$1\": $(grep -v 'Basic output test failed' "$out/kiosk.log" | tail -n 20)"
  }
  wait_for_station
  if grep -q qwayland "/proc/$(kiosk_station)/maps" 2>/dev/null; then platform="Wayland"; else platform="X11 through Xwayland"; fi
  chroot --userspec=exam:exam "$root" env -i XDG_RUNTIME_DIR="$kdir" WAYLAND_DISPLAY=wayland-0 \
    grim /tmp/kiosk.png >>"$out/kiosk.log" 2>&1 || die "grim took no screenshot of the kiosk, see $out/kiosk.log"
  cp "$root/tmp/kiosk.png" "$out/kiosk.png"
  kiosk_text=$(convert "$out/kiosk.png" -resize 200% -colorspace Gray - | tesseract - - -l rus --psm 11 2>/dev/null | tr -s ' \n' ' ')
  printf '%s\n' "$kiosk_text" >"$out/kiosk-ocr.txt"
  found=
  for marker in "Проверить качество записи" "Проверить отображение текста" "Экран 1"; do
    if grep -qF "$marker" <<<"$kiosk_text"; then found=$marker; break; fi
  done
  [ -n "$found" ] || die "the kiosk screenshot does not show screen 1 (kiosk.png); read: $kiosk_text"
  ! grep -qE "Невозможно|Ошибка" <<<"$kiosk_text" || die "the kiosk shows an error (kiosk.png): $kiosk_text"
  output=$(identify -format '%wx%h' "$out/kiosk.png")
  window=$(lit_area "$out/kiosk.png")
  want=$(expected_window "${output%x*}" "${output#*x}")
  [ "${window%%+*}" = "$want" ] || die "in cage's $output output the station is $window, not $want (kiosk.png)"
  centred_in "$window" "$output" || die "in cage's $output output the station is not centred: $window (kiosk.png)"
  pass "kiosk: cage (headless, $output) runs the installed kiosk script as user exam; the station runs on $platform, scaled to $window, centred; grim's screenshot shows screen 1 ($((SECONDS - t0)) s)"

  # How the station ended, though cage exits 0 whatever it did: SIGTERM is a
  # stop by the system, SIGKILL a crash with its code; Enter restarts.
  t0=$SECONDS
  kill -TERM "$(kiosk_station)"
  wait_for_console "Станция остановлена системой." 1
  wait_for_console "Нажмите Enter, чтобы запустить станцию снова." 1
  echo >"$out/kiosk.in"
  wait_for_station
  kill -KILL "$(kiosk_station)"
  wait_for_console "Станция завершилась с ошибкой (код 137)." 1
  ! grep -qF "Работа станции завершена." "$out/kiosk.log" || die "the kiosk took a stop or a crash for the end of the work"
  pass "kiosk console: SIGTERM to the station reads \"Станция остановлена системой.\", Enter restarts it, SIGKILL reads \"код 137\" ($((SECONDS - t0)) s)"
  kill -- "-$kiosk_pid" 2>/dev/null || true
  wait "$kiosk_pid" 2>/dev/null || true
  for _ in $(seq 1 50); do [ -z "$(kiosk_station)" ] && [ ! -S "$root$kdir/wayland-0" ] && break; sleep 0.2; done

  # A second output size: cage's X11 backend makes its output a window of
  # an X server, whose size the test sets before the station starts.
  t0=$SECONDS
  display2=
  for n in $(seq $((display + 1)) 160); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display2=$n; break; fi
  done
  [ -n "$display2" ] || die "no free X display number"
  setsid Xvfb ":$display2" -screen 0 1920x1080x24 -nolisten tcp >"$out/xvfb2.log" 2>&1 &
  groups+=($!)
  for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X$display2" ] && break; sleep 0.05; done
  rm -f "$root$kdir/wayland-"*
  # The kiosk's own settings for the station, as zult-station-kiosk makes them.
  setsid chroot --userspec=exam:exam "$root" env -i PATH=/usr/bin:/bin HOME=/home/exam LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$kdir" WLR_BACKENDS=x11 DISPLAY=":$display2" WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    PULSE_SERVER="unix:$rig/run/pulse/native" ALSA_CONFIG_PATH="$rig/asound.conf" \
    QT_QPA_PLATFORM="wayland;xcb" ZULT_LAUNCH_FILL_SCREEN=1 ZULT_NO_WINDOW_FRAMES=1 \
    cage -d -- sh -c 'sleep 3; exec zult-station-launch' >"$out/kiosk2.log" 2>&1 &
  cage2=$!
  groups+=($cage2)
  cage_window=
  for _ in $(seq 1 100); do
    cage_window=$(DISPLAY=":$display2" xwininfo -root -children 2>/dev/null | awk '/ 1024x768\+/ {print $1; exit}')
    [ -n "$cage_window" ] && break
    sleep 0.05
  done
  [ -n "$cage_window" ] || die "cage's X11 output window did not appear, see $out/kiosk2.log"
  DISPLAY=":$display2" xdotool windowsize "$cage_window" 1920 1080
  for _ in $(seq 1 150); do [ -n "$(kiosk_station)" ] && break; sleep 0.2; done
  [ -n "$(kiosk_station)" ] || die "cage on X11 started no station, see $out/kiosk2.log"
  sleep 3
  sock=$(cd "$root$kdir" && ls wayland-* 2>/dev/null | grep -v lock | head -n 1)
  chroot --userspec=exam:exam "$root" env -i XDG_RUNTIME_DIR="$kdir" WAYLAND_DISPLAY="$sock" \
    grim /tmp/kiosk-1920.png >>"$out/kiosk2.log" 2>&1 || die "grim took no screenshot on cage's X11 output, see $out/kiosk2.log"
  cp "$root/tmp/kiosk-1920.png" "$out/kiosk-1920.png"
  output2=$(identify -format '%wx%h' "$out/kiosk-1920.png")
  window2=$(lit_area "$out/kiosk-1920.png")
  want2=$(expected_window "${output2%x*}" "${output2#*x}")
  [ "$output2" = 1920x1080 ] || die "cage's X11 output is $output2, not 1920x1080"
  [ "${window2%%+*}" = "$want2" ] || die "in cage's $output2 output the station is $window2, not $want2 (kiosk-1920.png)"
  centred_in "$window2" "$output2" || die "in cage's $output2 output the station is not centred: $window2 (kiosk-1920.png)"
  pass "cage on an X11 output of $output2: the station scaled to $window2, centred (kiosk-1920.png) ($((SECONDS - t0)) s)"
  # cage ends by abort() when its X server connection goes; no news here.
  { kill -- "-$cage2"; wait "$cage2"; } 2>/dev/null || true
fi

# ---- lintian ------------------------------------------------------------------
# Debian's package checker, in the clean root (this machine's lintian may
# differ). Each tag left is explained here; any other fails the test.
if [ "$mode" = root ]; then
  t0=$SECONDS
  inroot apt-get install -y -q --no-install-recommends lintian >>"$out/apt.log" 2>&1 \
    || die "installing lintian failed, see $out/apt.log"
  inroot lintian --display-info --tag-display-limit 0 "/tmp/$(basename "$deb")" >"$out/lintian.txt" 2>&1 || true
  explained='
# The package is not uploaded to Debian: there is no "intent to package"
# bug for its first changelog entry to close.
initial-upload-closes-no-bugs
# (info) cpack strips with the default strip, which keeps the compiler
# version notes; they take a few hundred bytes.
binary-has-unneeded-section
# (info) kimtool is built with _FORTIFY_SOURCE like the others, but the
# compiler proves the sizes of its few memcpy/memset/read calls, so none
# becomes a checked call for lintian to see.
hardening-no-fortify-functions
'
  unexplained=$(grep -E '^[EWI]: ' "$out/lintian.txt" | awk '{print $3}' | sort -u | grep -vxF -f <(grep -v '^#' <<<"$explained" | sed '/^$/d') || true)
  [ -z "$unexplained" ] || die "lintian: $(tr '\n' ' ' <<<"$unexplained")(see $out/lintian.txt)"
  pass "lintian in the clean root: $(grep -cE '^[EWI]: ' "$out/lintian.txt" || true) tags, each explained ($((SECONDS - t0)) s)"
fi

say "$checks checks passed; pictures and logs in $out"
echo "$checks passed, 0 failed"
