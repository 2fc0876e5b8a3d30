#!/usr/bin/env bash
# Select-all, a letter replacing everything, a paste of half the script and the undos, on a
# real X display (Xvfb), where a selection is also the primary selection: the SQL editor against
# a plain QPlainTextEdit, alternated over rounds, with the ratios at the end.
#   bench/run-selection-bench.sh [rounds] [MB]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
mb=${2:-10}
scripts/setup.sh --tests
cmake -S . -B build/bench-gui -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_TESTS=OFF -DKL_BENCH=ON \
  -DKL_BENCH_COLORMEMO=ON >/dev/null
cmake --build build/bench-gui --target selection_bench >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
  build/bench-gui/bench/selection_bench --rounds="$rounds" --mb="$mb"
