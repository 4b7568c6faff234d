#!/usr/bin/env bash
# The run script's device detection: against private rig servers (PulseAudio,
# and PipeWire without its PulseAudio service) with and without a capture
# source, and without a server against ALSA card lists.
#   detect_test.sh AUDIO_RIG_SCRIPTS WORK_DIR
set -euo pipefail
rig_scripts=$1 work=$2
rm -rf "$work"
mkdir -p "$work/xdg" "$work/home"
chmod 700 "$work/xdg"
trap 'for r in rig pw-rig; do "$rig_scripts/stop.sh" "$work/$r" >/dev/null 2>&1 || true; done' EXIT
# Nothing of the machine's own: no user server socket, no real cards.
export XDG_RUNTIME_DIR=$work/xdg HOME=$work/home
unset PULSE_SERVER PULSE_COOKIE ZULT_ALSA_PCM_LIST PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE

failed=0
expect() {   # CASE WHAT EXIT OUTPUT
  local out rc=0
  out=$("$rig_scripts/detect.sh" "$2") || rc=$?
  if [ "$rc" != "$3" ] || [ "$out" != "$4" ]; then
    echo "FAIL $1: detect.sh $2 gave exit $rc '$out', expected exit $3 '$4'"
    failed=1
  fi
}

printf '%s\n' '00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1' \
  '00-01: ALC892 Digital : ALC892 Digital : playback 1' >"$work/pcm-headset"
printf '%s\n' '01-03: HDMI 0 : HDMI 0 : playback 1' >"$work/pcm-hdmi"
: >"$work/pcm-none"

# No sound server: ALSA's cards.
export PULSE_SERVER=unix:$work/no-server
while read -r list capture output; do
  export ZULT_ALSA_PCM_LIST=$work/$list
  if [ "$capture" = - ]; then expect "$list" capture 1 ""; else expect "$list" capture 0 "ALSA ${capture//_/ }"; fi
  if [ "$output" = - ]; then expect "$list" output 1 ""; else expect "$list" output 0 "$output"; fi
done <<'CASES'
pcm-headset hw:0,0_(ALC892_Analog) hw:0,0
pcm-hdmi    -                      hw:1,3
pcm-none    -                      -
pcm-missing -                      -
CASES

# A server answering decides, whatever ALSA lists.
export ZULT_ALSA_PCM_LIST=$work/pcm-headset
"$rig_scripts/start.sh" "$work/rig" >/dev/null
export PULSE_SERVER=unix:$work/rig/run/pulse/native
expect "rig" capture 0 "sound server source vmic"
expect "rig" output 0 "pulse:$PULSE_SERVER"
# Without its capture source only the sinks' monitors are left.
"$rig_scripts/pulse-mic.sh" "$work/rig" remove vmic
expect "rig without capture source" capture 1 ""
expect "rig without capture source" output 0 "pulse:$PULSE_SERVER"
# A server with no device at all: the stand-in sink PulseAudio makes then.
pactl unload-module module-loopback
pactl unload-module module-null-sink
pactl load-module module-null-sink sink_name=auto_null >/dev/null
expect "server without devices" capture 1 ""
expect "server without devices" output 1 ""
"$rig_scripts/stop.sh" "$work/rig"

# PipeWire answering, PulseAudio not: its nodes decide.
export PULSE_SERVER=unix:$work/no-server
"$rig_scripts/start.sh" "$work/pw-rig" pipewire >/dev/null
export PIPEWIRE_RUNTIME_DIR=$work/pw-rig/run
expect "PipeWire rig" capture 0 "PipeWire source mic"
expect "PipeWire rig" output 0 "pipewire:$work/pw-rig/run/pipewire-0"
# Its microphone pulled out: only the output's monitor is left.
"$rig_scripts/pw-mic.sh" "$work/pw-rig" remove mic
expect "PipeWire rig without microphone" capture 1 ""
expect "PipeWire rig without microphone" output 0 "pipewire:$work/pw-rig/run/pipewire-0"
exit $failed
