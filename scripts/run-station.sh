#!/usr/bin/env bash
# Builds the station and runs it on the demo materials in a station folder of its
# own (build/station): the folder holds kim.zult and receives the recordings.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh"
build=${ZULT_BUILD_DIR:-$here/build}
station=${ZULT_STATION_DIR:-$build/station}
mkdir -p "$station"
if [ -f "$build/demo/kim.zult" ]; then
  cp -f "$build/demo/kim.zult" "$station/kim.zult"
fi
cd "$station"
exec "$build/zult-station"
