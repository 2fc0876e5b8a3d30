#!/usr/bin/env bash
# PaintColors over 10 KB, 1 MB and 10 MB scripts: microseconds and allocations per pass, and
# the cost of copying the text once for comparison.   bench/run-paint-bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_GUI=OFF -DKL_TESTS=OFF \
  -DKL_BENCH=ON >/dev/null
cmake --build build/bench --target paint_colors_bench >/dev/null
build/bench/bench/paint_colors_bench --benchmark_min_time=0.5
