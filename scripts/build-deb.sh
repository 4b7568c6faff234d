#!/usr/bin/env bash
# Builds the Debian package of the station: installs what the build needs,
# configures a release build for /usr without tests, benchmarks and fuzzers,
# builds it and packs it with cpack. The last line printed is the package's
# path (zult-station_VERSION_ARCH.deb in the build folder).
#
#   scripts/build-deb.sh
#   ZULT_BUILD_DIR   build folder (default build-package)
#   ZULT_JOBS        parallel build jobs (default: the number of cores, at most 8)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZULT_BUILD_DIR:-$here/build-package}

"$here/scripts/install-deps.sh" >&2
# Debian's build flags, hardening included (fortified functions, read-only
# relocations bound at start), as a Debian package is built.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DZULT_BUILD_TESTS=OFF -DZULT_BUILD_BENCH=OFF -DZULT_BUILD_FUZZ=OFF >/dev/null
jobs=${ZULT_JOBS:-$(nproc)}; [ "$jobs" -gt 8 ] && jobs=8
cmake --build "$build" -j"$jobs" >/dev/null
rm -f "$build"/zult-station_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/zult-station_*_"$(dpkg --print-architecture)".deb
