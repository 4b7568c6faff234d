#!/usr/bin/env bash
# Builds everything and runs the whole test suite (ctest starts the virtual
# audio device the audio tests need by itself).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
build=${ZULT_BUILD_DIR:-$here/build}
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
