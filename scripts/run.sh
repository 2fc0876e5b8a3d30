#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the console.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_TESTS=OFF >/dev/null
cmake --build build/release --target klsqlzugriff
exec build/release/app/klsqlzugriff "$@"
