#!/usr/bin/env bash
# Stops the microphone feed and the sound server that start.sh DIR started.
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
stop "$dir/pulse.pid" TERM
