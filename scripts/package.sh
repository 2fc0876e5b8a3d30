#!/usr/bin/env bash
# Builds the Debian package and prints its path.   scripts/package.sh [build-folder]
# Without a build folder it installs what is missing and makes the release build first.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}
if [ -z "$build" ]; then
  scripts/setup.sh
  build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_TESTS=OFF >/dev/null
  cmake --build "$build"
fi
out=$PWD/build/package
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
ls "$out"/*.deb
