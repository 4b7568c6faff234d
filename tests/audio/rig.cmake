# The virtual audio device that tests on real devices share: a user-mode
# PulseAudio started by a setup test and stopped by a cleanup test, so plain
# `ctest` brings it up by itself (no sound card, no daemon, no root step).
#
#   zult_audio_rig_tests(<target> <name> [LOCK])
# after zult_add_test(<target> ...): every discovered case of <target> gets
# the rig's environment (below), FIXTURES_REQUIRED audio_rig, and with LOCK a
# RESOURCE_LOCK <name>, since the cases of one executable run in parallel and
# share one output file.
#
#   zult_audio_rig_env(<var> <name>)
# sets <var> to the environment list that points a test at the rig, with an
# ALSA configuration of its own: capture reads the rig's two-tone signal (left
# 440 Hz, right 880 Hz) at real-time pace and playback is copied to
# ${ZULT_AUDIO_RIG_DIR}/clients/<name>/out.raw. (Given to zult_add_test's
# ENVIRONMENT, only the first entry of a list survives gtest_discover_tests in
# CMake 3.25; zult_audio_rig_tests sets it after discovery instead.)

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
  # One named device only, as scripts/audio-rig/alsa-conf.sh explains.
  file(WRITE ${d}/asound.conf
    "pcm.!default {\n"
    "  type asym\n"
    "  capture.pcm { type file slave.pcm { type pulse device \"vmic\" } infile \"${ZULT_AUDIO_RIG_DIR}/in.raw\" file \"/dev/null\" format \"raw\" }\n"
    "  playback.pcm { type file slave.pcm { type pulse device \"vout\" } file \"${d}/out.raw\" format \"raw\" }\n"
    "}\n"
    "ctl.!default { type pulse }\n")
  set(${var}
    "PULSE_SERVER=${ZULT_AUDIO_RIG_SERVER}"
    "ALSA_CONFIG_PATH=${d}/asound.conf"
    "HOME=${d}/home"
    "ZULT_AUDIO_RIG_DIR=${ZULT_AUDIO_RIG_DIR}"
    "ZULT_AUDIO_RIG_CLIENT=${d}"
    PARENT_SCOPE)
endfunction()

function(zult_audio_rig_tests target name)
  cmake_parse_arguments(R "LOCK" "" "" ${ARGN})
  zult_audio_rig_env(env ${name})
  list(PREPEND env "QT_QPA_PLATFORM=offscreen" "XDG_RUNTIME_DIR=${ZULT_TEST_RUNTIME_DIR}")
  set(props "ENVIRONMENT \"${env}\" FIXTURES_REQUIRED audio_rig")
  if(R_LOCK)
    string(APPEND props " RESOURCE_LOCK ${name}")
  endif()
  # Runs in ctest after the discovered cases are added (their names are in
  # <target>_TESTS by then), so the list reaches each case whole.
  set(f ${CMAKE_CURRENT_BINARY_DIR}/${target}_audio_rig.cmake)
  file(WRITE ${f}
    "foreach(t IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES ${props})\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${f})
endfunction()
