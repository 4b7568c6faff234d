# The virtual audio device that tests on real devices share: a user-mode
# PulseAudio started by a setup test and stopped by a cleanup test, so plain
# `ctest` brings it up by itself (no sound card, no daemon, no root step).
#
#   zult_audio_rig_env(<var> <name>)
# sets <var> to an ENVIRONMENT list for zult_add_test that points a test
# executable at the rig, with an ALSA configuration of its own: capture reads
# the rig's two-tone signal (left 440 Hz, right 880 Hz) at real-time pace and
# playback is copied to ${ZULT_AUDIO_RIG_DIR}/clients/<name>/out.raw.
# Tests given such an environment also need
#   PROPERTIES FIXTURES_REQUIRED audio_rig
# and, since the cases of one executable run in parallel and share that output
# file, RESOURCE_LOCK <name> when they look at what was played.

set(ZULT_AUDIO_RIG_DIR ${CMAKE_BINARY_DIR}/audio-rig)
set(ZULT_AUDIO_RIG_SCRIPTS ${PROJECT_SOURCE_DIR}/scripts/audio-rig)
set(ZULT_AUDIO_RIG_SERVER unix:${ZULT_AUDIO_RIG_DIR}/run/pulse/native)

add_test(NAME audio_rig_start COMMAND ${ZULT_AUDIO_RIG_SCRIPTS}/start.sh ${ZULT_AUDIO_RIG_DIR})
set_tests_properties(audio_rig_start PROPERTIES FIXTURES_SETUP audio_rig TIMEOUT 120)
add_test(NAME audio_rig_stop COMMAND ${ZULT_AUDIO_RIG_SCRIPTS}/stop.sh ${ZULT_AUDIO_RIG_DIR})
set_tests_properties(audio_rig_stop PROPERTIES FIXTURES_CLEANUP audio_rig TIMEOUT 30)

function(zult_audio_rig_env var name)
  set(d ${ZULT_AUDIO_RIG_DIR}/clients/${name})
  file(MAKE_DIRECTORY ${d}/home)
  file(WRITE ${d}/asound.conf
    "pcm.!default { type asym capture.pcm \"vmic\" playback.pcm \"vspk\" }\n"
    "pcm.vmic { type file slave.pcm { type pulse device \"vmic\" } infile \"${ZULT_AUDIO_RIG_DIR}/in.raw\" file \"/dev/null\" format \"raw\" }\n"
    "pcm.vspk { type file slave.pcm { type pulse device \"vout\" } file \"${d}/out.raw\" format \"raw\" }\n"
    "ctl.!default { type pulse }\n")
  set(${var}
    "PULSE_SERVER=${ZULT_AUDIO_RIG_SERVER}"
    "ALSA_CONFIG_PATH=${d}/asound.conf"
    "HOME=${d}/home"
    "ZULT_AUDIO_RIG_DIR=${ZULT_AUDIO_RIG_DIR}"
    "ZULT_AUDIO_RIG_CLIENT=${d}"
    PARENT_SCOPE)
endfunction()
