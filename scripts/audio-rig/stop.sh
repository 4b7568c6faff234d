#!/usr/bin/env bash
# Stops what start.sh DIR started: the microphone feeds (pulse-mic.sh's too) and the sound server
# (with PipeWire, its microphones, its PulseAudio service, WirePlumber, PipeWire and their bus).
set -euo pipefail
dir=${1:?usage: stop.sh DIR}
. "$(dirname "$0")/pids.sh"
stop() {   # PIDFILE SIGNAL
  [ -f "$1" ] || return 0
  stop_pid "$(cat "$1")" "$2"
  rm -f "$1"
}
# The feeds have nothing to save, and sox blocked writing to a full pipe
# outlives SIGTERM.
stop "$dir/feed.pid" KILL
for f in "$dir"/mic-*-gen.pid; do stop "$f" KILL; done
for f in "$dir"/mic-*.pid; do stop "$f" TERM; done
rm -f "$dir"/mic-*.fifo
for mic in "$dir"/mics/*.feed; do   # pulse-mic.sh's feeds, each a process group
  [ -f "$mic" ] || continue
  kill -KILL -- "-$(cat "$mic")" 2>/dev/null || true
  rm -f "$mic"
done
stop "$dir/pulse.pid" TERM
stop "$dir/pipewire-pulse.pid" TERM
stop "$dir/wireplumber.pid" TERM
stop "$dir/pipewire.pid" TERM
stop "$dir/dbus.pid" TERM
