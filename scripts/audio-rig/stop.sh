#!/usr/bin/env bash
# Stops the microphone feeds (start.sh's and pulse-mic.sh's) and the sound
# server that start.sh DIR started.
set -euo pipefail
dir=${1:?usage: stop.sh DIR}
. "$(dirname "$0")/pids.sh"
stop() {   # PIDFILE SIGNAL
  [ -f "$1" ] || return 0
  stop_pid "$(cat "$1")" "$2"
  rm -f "$1"
}
# The feed has nothing to save, and sox blocked writing to a full pipe
# outlives SIGTERM.
stop "$dir/feed.pid" KILL
for mic in "$dir"/mics/*.feed; do   # pulse-mic.sh's feeds, each a process group
  [ -f "$mic" ] || continue
  kill -KILL -- "-$(cat "$mic")" 2>/dev/null || true
  rm -f "$mic"
done
for mic in "$dir"/mics/*.feed; do
  [ -f "$mic" ] || continue
  kill -KILL -- "-$(cat "$mic")" 2>/dev/null || true
  rm -f "$mic"
done
stop "$dir/pulse.pid" TERM
