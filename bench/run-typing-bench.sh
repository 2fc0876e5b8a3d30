#!/usr/bin/env bash
# Key event to the end of its repaint in the real widget on Qt's offscreen platform: the SQL
# editor against the plain edit and a regular-expression QSyntaxHighlighter, alternated over
# rounds, with the ratios to the plain edit at the end.   bench/run-typing-bench.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
scripts/setup.sh --tests
cmake -S . -B build/bench-gui -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_TESTS=OFF -DKL_BENCH=ON \
  -DKL_BENCH_COLORMEMO=ON >/dev/null
cmake --build build/bench-gui --target typing_bench >/dev/null
QT_QPA_PLATFORM=offscreen build/bench-gui/bench/typing_bench --rounds="$rounds"
