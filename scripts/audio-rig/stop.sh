#!/usr/bin/env bash
# Stops the microphone feed and the sound server that start.sh DIR started.
set -euo pipefail
dir=${1:?usage: stop.sh DIR}
# Alive and not only a zombie: the processes are not this script's children,
# and whoever reaps them may take seconds to.
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}
stop() {   # PIDFILE SIGNAL
  [ -f "$1" ] || return 0
  local pid
  pid=$(cat "$1")
  if alive "$pid"; then
    kill "-$2" "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      alive "$pid" || break
      sleep 0.05
    done
    alive "$pid" && kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$1"
}
# The feed has nothing to save, and sox blocked writing to a full pipe
# outlives SIGTERM.
stop "$dir/feed.pid" KILL
stop "$dir/pulse.pid" TERM
