#!/usr/bin/env bash
# Installs what is missing, configures and builds into build/ (or $ZULT_BUILD_DIR).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build=${ZULT_BUILD_DIR:-$here/build}
# ZULT_WERROR=ON (as CI sets it) makes warnings in our own code errors.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZULT_WERROR="${ZULT_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
