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
for f in "$dir"/mic-*-gen.pid; do stop "$f" KILL; done
for f in "$dir"/mic-*.pid; do stop "$f" TERM; done
rm -f "$dir"/mic-*.fifo
for f in "$dir"/mics/*.feed; do stop "$f" KILL; done   # pulse-mic.sh's
rm -f "$dir"/mics/*
stop "$dir/pulse.pid" TERM
stop "$dir/pipewire-pulse.pid" TERM
stop "$dir/wireplumber.pid" TERM
stop "$dir/pipewire.pid" TERM
stop "$dir/dbus.pid" TERM
