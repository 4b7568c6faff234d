#!/usr/bin/env bash
# start.sh's PipeWire rig (see there): a session bus, PipeWire, WirePlumber
# and PipeWire's PulseAudio service under DIR, the microphone "mic" and a
# default ALSA configuration over them.
#   start-pipewire.sh DIR   (DIR made, absolute, nothing of an old rig running)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
socket=$dir/run/pipewire-0
mkdir -p "$dir/state"
rm -f "$dir/dbus.log" "$dir/pipewire.log" "$dir/wireplumber.log" "$dir/pipewire-pulse.log"

# Everything these servers read and write is the rig's own: their
# configuration (the sink vout, no sound card or camera taken), their state,
# their sockets.
export XDG_RUNTIME_DIR=$dir/run PIPEWIRE_RUNTIME_DIR=$dir/run HOME=$dir/home
export XDG_CONFIG_HOME=$here/pipewire-conf XDG_STATE_HOME=$dir/state
export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/run/bus
unset PIPEWIRE_REMOTE PULSE_SERVER

fail() {
  echo "audio rig: $1; the logs:" >&2
  tail -n 20 "$dir"/*.log >&2 2>/dev/null || true
  "$here/stop.sh" "$dir" >/dev/null 2>&1 || true
  exit 1
}
# up TEST NAME: waits up to 20 s (a loaded machine) for TEST, failing when
# NAME's process ends.
up() {
  for _ in $(seq 1 400); do
    if eval "$1"; then return 0; fi
    kill -0 "$(cat "$dir/$2.pid")" 2>/dev/null || fail "$2 ended"
    sleep 0.05
  done
  fail "$2 did not come up"
}
# setsid and closed standard streams: the servers must outlive this script and
# must not hold the test runner's output pipes open.
serve() {   # NAME COMMAND...
  local name=$1
  shift
  setsid "$@" </dev/null >"$dir/$name.log" 2>&1 &
  echo $! >"$dir/$name.pid"
}

# WirePlumber will not run without a session bus.
serve dbus dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS"
up '[ -S "$dir/run/bus" ]' dbus
serve pipewire pipewire
up '[ -S "$socket" ]' pipewire
serve wireplumber wireplumber
# The PulseAudio protocol, a client of PipeWire in a process of its own, as
# Debian's desktops run it: its socket DIR/run/pulse/native.
serve pipewire-pulse pipewire -c pipewire-pulse.conf
default_is() {   # KIND NAME: WirePlumber has chosen NAME as the default KIND
  [[ $(pw-metadata -n default 0 "default.audio.$1" 2>/dev/null) == *"{\"name\":\"$2\"}"* ]]
}
up 'default_is sink vout' wireplumber

if [ "${ZULT_RIG_MIC:-}" != none ]; then
  "$here/pw-mic.sh" "$dir" add mic "${ZULT_RIG_INPUT:-tones}" || fail "the microphone did not come up"
  up 'default_is source mic' wireplumber
fi
up '[ -S "$dir/run/pulse/native" ]' pipewire-pulse
echo "pipewire:$socket" >"$dir/mic"
"$here/alsa-conf.sh" "$dir/asound.conf" "pipewire:$socket" "${ZULT_RIG_OUTPUT:-$dir/out.raw}"
echo "audio rig up (PipeWire): ALSA_CONFIG_PATH=$dir/asound.conf"
