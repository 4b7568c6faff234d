# Stopping a process by its PID, for the scripts that source this.

# Alive and not only a zombie: whoever reaps the process (its parent, or init
# for one started with setsid) may take seconds to.
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

# stop_pid PID SIGNAL: sends SIGNAL, and SIGKILL if PID is still alive 5 s later.
stop_pid() {
  alive "$1" || return 0
  kill "-$2" "$1" 2>/dev/null || true
  for _ in $(seq 1 100); do
    alive "$1" || return 0
    sleep 0.05
  done
  kill -9 "$1" 2>/dev/null || true
}
