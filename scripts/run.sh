#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the console.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The build's output only when it fails, so that what the program says (such as the one line
# without a display) is the last thing on the terminal.
mkdir -p build
log=build/run-build.log
echo "Building build/release/app/klsqlzugriff ..."
{ cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_TESTS=OFF &&
  cmake --build build/release --target klsqlzugriff; } >"$log" 2>&1 || { cat "$log"; exit 1; }
exec build/release/app/klsqlzugriff "$@"
