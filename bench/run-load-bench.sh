#!/usr/bin/env bash
# A large script loaded into the window until its first screen is painted, the first keystroke
# after it, and width changes, in the real widget on Qt's offscreen platform: the SQL editor
# against a plain QPlainTextEdit, alternated over rounds, with the ratios at the end.
#   bench/run-load-bench.sh [rounds] [sizes in MB, e.g. 1,10]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
sizes=${2:-1,10}
scripts/setup.sh --tests
cmake -S . -B build/bench-gui -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_TESTS=OFF -DKL_BENCH=ON \
  -DKL_BENCH_COLORMEMO=ON >/dev/null
cmake --build build/bench-gui --target load_bench >/dev/null
QT_QPA_PLATFORM=offscreen build/bench-gui/bench/load_bench --rounds="$rounds" --sizes="$sizes"
