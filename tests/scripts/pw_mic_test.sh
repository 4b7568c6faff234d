#!/usr/bin/env bash
# The PipeWire rig's microphones as an ALSA program records them: none
# plugged in, one, a second beside it chosen by name, and each pulled out
# mid-recording.
#   pw_mic_test.sh AUDIO_RIG_SCRIPTS WORK_DIR
set -euo pipefail
rig_scripts=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
rig=$work/rig
trap '"$rig_scripts/stop.sh" "$rig" >/dev/null 2>&1 || true' EXIT
ZULT_RIG_MIC=none "$rig_scripts/start.sh" "$rig" pipewire >/dev/null
"$rig_scripts/alsa-conf.sh" "$work/asound.conf" "$(cat "$rig/mic")" "$work/out.raw" mic2
export ALSA_CONFIG_PATH=$work/asound.conf

failed=0
fail() { echo "FAIL $*"; failed=1; }
arec() {   # FILE SECONDS [DEVICE]
  arecord -q -D "${3:-default}" -f S16_LE -r 44100 -c 2 -d "$2" "$1"
}
record() { arec "$@" || fail "arecord $1 exited $?"; }
# stat FILE CHANNEL FROM LENGTH FIELD: sox's figure for that stretch.
stat() {
  sox "$1" -n remix "$2" trim "$3" "$4" stat 2>&1 | awk -v f="$5" -F': *' '$1 ~ f { print $2 + 0 }'
}
expect_tone() {   # CASE FILE CHANNEL FROM LENGTH HZ
  local hz
  hz=$(stat "$2" "$3" "$4" "$5" "Rough")
  awk -v a="$hz" -v b="$6" 'BEGIN { exit !(a > b * 0.95 && a < b * 1.05) }' ||
    fail "$1: channel $3 from $4 s is at $hz Hz, not $6 Hz"
}
expect_silence() {   # CASE FILE FROM LENGTH
  local peak
  peak=$(stat "$2" 1 "$3" "$4" "Maximum amplitude")
  [ "$peak" = 0 ] || fail "$1: from $3 s the peak is $peak, not digital silence"
}
expect_length() {   # CASE FILE SECONDS
  local got
  got=$(soxi -D "$2")
  awk -v a="$got" -v b="$3" 'BEGIN { exit !(a == b) }' || fail "$1: $got s recorded, not $3 s"
}

# No microphone: the default source is the output's monitor, and a recording
# opens as usual and records digital silence.
record "$work/none.wav" 1
expect_length "no microphone" "$work/none.wav" 1
expect_silence "no microphone" "$work/none.wav" 0 1

# Plugged in, it becomes the default at once.
"$rig_scripts/pw-mic.sh" "$rig" add mic tones
record "$work/mic.wav" 1
expect_tone "microphone" "$work/mic.wav" 1 0.1 0.9 440
expect_tone "microphone" "$work/mic.wav" 2 0.1 0.9 880

# A second one: the default stays, the second records when named.
"$rig_scripts/pw-mic.sh" "$rig" add mic2 tone:1000
record "$work/default.wav" 1
expect_tone "second microphone plugged in" "$work/default.wav" 1 0.1 0.9 440
record "$work/mic2.wav" 1 mic2
expect_tone "second microphone by name" "$work/mic2.wav" 1 0.1 0.9 1000

# The default pulled out mid-recording: the recording goes on, moved to the
# other microphone without a word.
arec "$work/moved.wav" 2 &
sleep 0.8
"$rig_scripts/pw-mic.sh" "$rig" remove mic
wait $! || fail "arecord ended with an error when its microphone went"
expect_length "microphone pulled out" "$work/moved.wav" 2
expect_tone "microphone pulled out" "$work/moved.wav" 1 0.1 0.5 440
expect_tone "microphone pulled out" "$work/moved.wav" 1 1.3 0.6 1000

# The last one pulled out: on to the output's monitor, digital silence.
arec "$work/gone.wav" 2 &
sleep 0.8
"$rig_scripts/pw-mic.sh" "$rig" remove mic2
wait $! || fail "arecord ended with an error when the last microphone went"
expect_length "last microphone pulled out" "$work/gone.wav" 2
expect_tone "last microphone pulled out" "$work/gone.wav" 1 0.1 0.5 1000
expect_silence "last microphone pulled out" "$work/gone.wav" 1.3 0.6
exit $failed
