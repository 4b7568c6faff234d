# The virtual audio devices that tests on real devices share, each on a sound
# server of its own started by a setup test and stopped by a cleanup test, so
# plain `ctest` brings them up by itself (no sound card, no daemon, no root
# step): a user-mode PulseAudio (fixture audio_rig) and PipeWire with
# WirePlumber with its PulseAudio service as Debian's desktops run them
# (fixture audio_rig_pw). The two
# share nothing (folders, sockets, ALSA configurations), so they run at once.
# The PulseAudio rig's microphones are pipe sources fed at real-time pace by
# scripts/audio-rig/paced-feed.cpp, built here (ZULT_RIG_FEED) so that no
# rig started by a test builds it again.
#
#   zult_audio_rig_tests(<target> <name> [LOCK] [PIPEWIRE [TIMEOUT <s>]])
# after zult_add_test(<target> ...): every discovered case of <target> gets
# the rig's environment (below), FIXTURES_REQUIRED audio_rig, and with LOCK a
# RESOURCE_LOCK <name>, since the cases of one executable run in parallel and
# share one output file. With PIPEWIRE the cases are discovered once more,
# as pipewire.<case>, on the PipeWire rig (TIMEOUT as zult_add_test's).
#
#   zult_audio_rig_env(<var> <name> [PIPEWIRE])
# sets <var> to the environment list that points a test at the rig, with an
# ALSA configuration of its own: capture records the rig's two-tone signal
# (left 440 Hz, right 880 Hz) at real-time pace and playback through ALSA is
# copied to <rig>/clients/<name>/out.raw (through the server: RigClient). (Given to zult_add_test's ENVIRONMENT, only
# the first entry of a list survives gtest_discover_tests in CMake 3.25;
# zult_audio_rig_tests sets it after discovery instead.)

set(ZULT_AUDIO_RIG_DIR ${CMAKE_BINARY_DIR}/audio-rig)
set(ZULT_AUDIO_RIG_SCRIPTS ${PROJECT_SOURCE_DIR}/scripts/audio-rig)
set(ZULT_AUDIO_RIG_SERVER unix:${ZULT_AUDIO_RIG_DIR}/run/pulse/native)

add_executable(zult_rig_feed ${ZULT_AUDIO_RIG_SCRIPTS}/paced-feed.cpp)
set_target_properties(zult_rig_feed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/audio-rig-bin)
set(ZULT_RIG_FEED ${CMAKE_BINARY_DIR}/audio-rig-bin/zult_rig_feed)

add_test(NAME audio_rig_start COMMAND ${ZULT_AUDIO_RIG_SCRIPTS}/start.sh ${ZULT_AUDIO_RIG_DIR})
set_tests_properties(audio_rig_start PROPERTIES FIXTURES_SETUP audio_rig TIMEOUT 120
  ENVIRONMENT "ZULT_RIG_FEED=${ZULT_RIG_FEED}")
add_test(NAME audio_rig_stop COMMAND ${ZULT_AUDIO_RIG_SCRIPTS}/stop.sh ${ZULT_AUDIO_RIG_DIR})
set_tests_properties(audio_rig_stop PROPERTIES FIXTURES_CLEANUP audio_rig TIMEOUT 30)

set(ZULT_AUDIO_RIG_PW_DIR ${CMAKE_BINARY_DIR}/audio-rig-pw)
add_test(NAME audio_rig_pw_start COMMAND ${ZULT_AUDIO_RIG_SCRIPTS}/start.sh ${ZULT_AUDIO_RIG_PW_DIR} pipewire)
set_tests_properties(audio_rig_pw_start PROPERTIES FIXTURES_SETUP audio_rig_pw TIMEOUT 120)
add_test(NAME audio_rig_pw_stop COMMAND ${ZULT_AUDIO_RIG_SCRIPTS}/stop.sh ${ZULT_AUDIO_RIG_PW_DIR})
set_tests_properties(audio_rig_pw_stop PROPERTIES FIXTURES_CLEANUP audio_rig_pw TIMEOUT 30)

function(zult_audio_rig_env var name)
  cmake_parse_arguments(R "PIPEWIRE" "" "" ${ARGN})
  if(R_PIPEWIRE)
    set(rig ${ZULT_AUDIO_RIG_PW_DIR})
    set(mic pipewire:${rig}/run/pipewire-0)
    # Its PulseAudio service, through which the station lists the devices.
    set(server "PULSE_SERVER=unix:${rig}/run/pulse/native")
  else()
    set(rig ${ZULT_AUDIO_RIG_DIR})
    set(mic pulse)
    set(server "PULSE_SERVER=${ZULT_AUDIO_RIG_SERVER}")
  endif()
  set(d ${rig}/clients/${name})
  file(MAKE_DIRECTORY ${d}/home)
  execute_process(COMMAND ${ZULT_AUDIO_RIG_SCRIPTS}/alsa-conf.sh ${d}/asound.conf ${mic} ${d}/out.raw
    RESULT_VARIABLE failed)
  if(failed)
    message(WARNING "no ALSA configuration for the audio rig's ${name} tests: they will fail")
  endif()
  set(${var}
    ${server}
    "ALSA_CONFIG_PATH=${d}/asound.conf"
    "HOME=${d}/home"
    "ZULT_AUDIO_RIG_DIR=${rig}"
    "ZULT_AUDIO_RIG_CLIENT=${d}"
    "ZULT_RIG_FEED=${ZULT_RIG_FEED}"
    PARENT_SCOPE)
endfunction()

function(zult_audio_rig_tests target name)
  cmake_parse_arguments(R "LOCK;PIPEWIRE" "TIMEOUT" "" ${ARGN})
  set(list ${target}_TESTS)
  set(fixture audio_rig)
  set(pw)
  if(R_PIPEWIRE)
    set(list ${target}_PW_TESTS)
    set(fixture audio_rig_pw)
    set(pw PIPEWIRE)
    set(name ${name}_pw)
    set(timeout)
    if(R_TIMEOUT)
      set(timeout TIMEOUT ${R_TIMEOUT})
    endif()
    gtest_discover_tests(${target}
      TEST_PREFIX pipewire.
      TEST_LIST ${list}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${timeout})
  endif()
  zult_audio_rig_env(env ${name} ${pw})
  list(PREPEND env "QT_QPA_PLATFORM=offscreen" "XDG_RUNTIME_DIR=${ZULT_TEST_RUNTIME_DIR}")
  set(props "ENVIRONMENT \"${env}\" FIXTURES_REQUIRED ${fixture}")
  if(R_LOCK)
    string(APPEND props " RESOURCE_LOCK ${name}")
  endif()
  # Runs in ctest after the discovered cases are added (their names are in
  # the test list by then), so the list reaches each case whole.
  set(f ${CMAKE_CURRENT_BINARY_DIR}/${name}_audio_rig.cmake)
  file(WRITE ${f}
    "foreach(t IN LISTS ${list})\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES ${props})\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${f})
endfunction()
