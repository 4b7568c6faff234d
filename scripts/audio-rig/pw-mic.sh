#!/usr/bin/env bash
# Virtual microphones on the PipeWire rig that `start.sh DIR pipewire` runs:
# each a loopback whose source NAME records what is played into its sink
# NAME-feed, as a headset or a webcam's microphone appears on a desktop.
#   pw-mic.sh DIR add NAME SIGNAL   plugs in microphone NAME recording SIGNAL:
#       tones     left 440 Hz, right 880 Hz (the rig's known signal)
#       tone:HZ   one tone on both channels
#       silence   nothing fed: digital silence (a muted microphone)
#       FILE      a raw file (44.1 kHz stereo s16le), in a loop
#   pw-mic.sh DIR remove NAME       pulls it out: its loopback ends
# Each waits until the source is there and fed, or gone. The first microphone plugged
# in is the default source; a later one does not take its place.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pids.sh"
dir=${1:?usage: pw-mic.sh DIR add NAME SIGNAL | remove NAME}
what=${2:-} name=${3:-}
[[ $name =~ ^[A-Za-z0-9_-]+$ ]] || { echo "pw-mic: bad microphone name '$name'" >&2; exit 2; }
[ -S "$dir/run/pipewire-0" ] || { echo "pw-mic: no PipeWire rig in $dir" >&2; exit 1; }
export PIPEWIRE_RUNTIME_DIR=$dir/run
unset PIPEWIRE_REMOTE

has_source() {   # the source and its feed sink
  local dump
  dump=$(pw-dump 2>/dev/null)
  [[ $dump == *"\"node.name\": \"$name\""* && $dump == *"\"node.name\": \"$name-feed\""* ]]
}
fed() {   # the feed's player is linked into the microphone
  [[ $(pw-link -l 2>/dev/null) == *"|-> $name-feed:playback_FR"* ]]
}
wait_until() {   # COMMAND...: until it succeeds, for up to 20 s (a loaded machine)
  for _ in $(seq 1 400); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}

case $what in
  add)
    signal=${4:?usage: pw-mic.sh DIR add NAME SIGNAL}
    raw=(-t raw -r 44100 -c 2 -b 16 -e signed)
    case $signal in
      tones) gen=(-n "${raw[@]}" - synth 86400 sine 440 sine 880 vol 0.5) ;;
      tone:*)
        hz=${signal#tone:}
        [[ $hz =~ ^[0-9]+$ ]] || { echo "pw-mic: bad tone $signal" >&2; exit 2; }
        gen=(-n "${raw[@]}" - synth 86400 sine "$hz" vol 0.5) ;;
      silence) gen=() ;;
      *)
        [ -s "$signal" ] || { echo "pw-mic: no signal $signal" >&2; exit 1; }
        gen=("${raw[@]}" "$signal" "${raw[@]}" - repeat 1000000) ;;
    esac
    has_source && { echo "pw-mic: $name is already plugged in" >&2; exit 1; }
    # Priorities: a microphone is the default source over the output's
    # monitor, the first plugged in over later ones; a feed sink never
    # becomes the default output.
    priority=1500
    compgen -G "$dir/mic-*.pid" >/dev/null || priority=2000
    # In the group of the rig's clock, the sink vout (pipewire.conf.d/rig.conf).
    setsid pw-loopback -n "$name" \
      --capture-props="media.class=Audio/Sink node.group=zult-rig node.name=$name-feed node.description=$name-feed priority.session=100 audio.position=[FL FR]" \
      --playback-props="media.class=Audio/Source node.group=zult-rig node.name=$name node.description=$name priority.session=$priority audio.position=[FL FR]" \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/mic-$name.pid"
    # The feed only once its sink is there: WirePlumber would send it to the
    # default output otherwise.
    wait_until has_source || { echo "pw-mic: $name did not appear" >&2; exit 1; }
    if [ ${#gen[@]} -gt 0 ]; then
      rm -f "$dir/mic-$name.fifo"
      mkfifo "$dir/mic-$name.fifo"
      # The feed plays at the graph's pace; its generator waits on the pipe.
      # (pw-cat takes its standard input as raw samples in the format given.)
      setsid pw-cat -p -P "node.name=$name-player" --target "$name-feed" --rate 44100 --channels 2 --format s16 - \
        <"$dir/mic-$name.fifo" >/dev/null 2>&1 &
      echo $! >"$dir/mic-$name-feed.pid"
      setsid sox -q -V0 "${gen[@]}" >"$dir/mic-$name.fifo" 2>/dev/null </dev/null &
      echo $! >"$dir/mic-$name-gen.pid"
      wait_until fed || { echo "pw-mic: $name is not fed" >&2; exit 1; }
    fi ;;
  remove)
    for f in "$dir/mic-$name.pid" "$dir/mic-$name-feed.pid" "$dir/mic-$name-gen.pid"; do
      [ -f "$f" ] || continue
      # The loopback first: the source goes as a pulled-out plug goes.
      # sox blocked writing to a full pipe outlives SIGTERM.
      stop_pid "$(cat "$f")" "$([[ $f == *-gen.pid ]] && echo KILL || echo TERM)"
      rm -f "$f"
    done
    rm -f "$dir/mic-$name.fifo"
    wait_until eval '! has_source' || { echo "pw-mic: $name is still there" >&2; exit 1; } ;;
  *) echo "usage: pw-mic.sh DIR add NAME SIGNAL | remove NAME" >&2; exit 2 ;;
esac
