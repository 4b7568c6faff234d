#!/usr/bin/env bash
# Builds the libraries and their unit tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (or $ZULT_ASAN_BUILD_DIR) and runs
# them: the materials, RTF, station core, ui and shell tests, the tools on real
# files, the replays of the fuzzers' inputs and the screens on the fake audio
# backend. The real-device and whole-run tests stay in the plain build: their
# timing is what they test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build=${ZULT_ASAN_BUILD_DIR:-$here/build-asan}
suites=(materials_tests rtf_tests rtf_view_tests rtf_kimtool_tests station_tests kimtool_tests
        zult_answers_tests audio_parts_tests audio_levels_tests ui_tests shell_tests
        screens_tasks_tests intake_tests materials_verdict_tests)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZULT_SANITIZE=ON \
      -DZULT_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${suites[@]}"
labels=$(IFS='|'; echo "^(${suites[*]})\$")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600 -L "$labels" --no-tests=error
