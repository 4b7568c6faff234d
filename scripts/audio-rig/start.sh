#!/usr/bin/env bash
# Starts the virtual audio device for tests on a sound server of its own, with
# its sockets, state and logs under DIR, a two-tone capture signal (left
# 440 Hz, right 880 Hz) and a default ALSA configuration over it.
#   start.sh DIR [pulseaudio|pipewire]
# pulseaudio (the default): a PulseAudio server in user mode whose default
# source, the microphone "vmic", records the signal at real-time pace
# (pulse-mic.sh adds and removes others); playback goes to the sink "vout".
# A client needs PULSE_SERVER=unix:DIR/run/pulse/native and ALSA_CONFIG_PATH,
# from alsa-conf.sh with IN=pulse.
# pipewire: PipeWire and WirePlumber on a bus of their own with PipeWire's
# PulseAudio service, as a Debian desktop runs them; the microphone "mic" is
# a loopback fed the signal (pw-mic.sh adds and removes others), playback
# goes to the sink "vout". A client needs ALSA_CONFIG_PATH, from alsa-conf.sh
# with IN=pipewire:DIR/run/pipewire-0, and to list the devices as a desktop's
# programs do, PULSE_SERVER=unix:DIR/run/pulse/native.
# DIR/mic holds that IN; DIR/asound.conf is such a configuration, writing to
# DIR/out.raw. Stop with stop.sh DIR.
# ZULT_RIG_MIC=none leaves the rig without a microphone: its default source
# is then the output's monitor.
# For a demo rather than a test:
#   ZULT_RIG_INPUT=FILE  the microphone plays FILE (raw, same format) in a loop
#   ZULT_RIG_OUTPUT=OUT  DIR/asound.conf plays to OUT (see alsa-conf.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: start.sh DIR [pulseaudio|pipewire]}
server=${2:-pulseaudio}
mkdir -p "$dir/run" "$dir/home"
dir=$(cd "$dir" && pwd)
chmod 700 "$dir/run"

case $server in
  pulseaudio) tools=(pulseaudio pactl sox) ;;
  pipewire) tools=(pipewire wireplumber dbus-daemon pw-loopback pw-cat pw-dump pw-link pw-metadata sox) ;;
  *) echo "usage: start.sh DIR [pulseaudio|pipewire]" >&2; exit 2 ;;
esac
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "audio rig: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done

"$here/stop.sh" "$dir" >/dev/null 2>&1 || true
[ "$server" = pulseaudio ] || exec "$here/start-pipewire.sh" "$dir"
echo pulse >"$dir/mic"
signal=tones
if [ -n "${ZULT_RIG_INPUT:-}" ]; then
  [ -s "$ZULT_RIG_INPUT" ] || { echo "audio rig: no microphone signal $ZULT_RIG_INPUT" >&2; exit 1; }
  signal=$ZULT_RIG_INPUT
fi
"$here/alsa-conf.sh" "$dir/asound.conf" pulse "${ZULT_RIG_OUTPUT:-$dir/out.raw}"

export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home
export PULSE_SERVER=unix:$dir/run/pulse/native
rm -f "$dir/pulse.log"
# The daemon limits itself to 256 open files by default; the tests' clients
# (each with its shared-memory pools, a sink of its own and a listener on its
# monitor) pass that at ctest -j15, and the daemon then kicks new clients.
mkdir -p "$dir/home/.config/pulse"
echo "rlimit-nofile = 4096" >"$dir/home/.config/pulse/daemon.conf"
# setsid and closed standard streams: the server must outlive this script and
# must not hold the test runner's output pipes open.
setsid pulseaudio --daemonize=no -n -F "$here/rig.pa" --exit-idle-time=-1 --realtime=no \
  --high-priority=no --disallow-exit --log-target="file:$dir/pulse.log" \
  </dev/null >/dev/null 2>&1 &
echo $! >"$dir/pulse.pid"

for _ in $(seq 1 200); do
  if pactl info >/dev/null 2>&1; then
    if [ "${ZULT_RIG_MIC:-}" != none ]; then
      if ! "$here/pulse-mic.sh" "$dir" add vmic "$signal" "Virtual headset microphone" ||
         ! pactl set-default-source vmic; then
        echo "audio rig: the microphone did not come up" >&2
        "$here/stop.sh" "$dir" >/dev/null 2>&1 || true
        exit 1
      fi
    fi
    echo "audio rig up: PULSE_SERVER=$PULSE_SERVER ALSA_CONFIG_PATH=$dir/asound.conf"
    exit 0
  fi
  if ! kill -0 "$(cat "$dir/pulse.pid")" 2>/dev/null; then
    break
  fi
  sleep 0.05
done
echo "audio rig: the sound server did not come up; its log:" >&2
cat "$dir/pulse.log" >&2 2>/dev/null || true
"$here/stop.sh" "$dir" >/dev/null 2>&1 || true
exit 1
