#!/usr/bin/env bash
# One repaint of the result grid with a 5 KB, 5 MB and 50 MB text in a cell, against a model
# that hands the view the whole value (the earlier behaviour), offscreen. Five repetitions in
# random interleaving; prints milliseconds and the ratio whole-value / prefix per repetition.
#   bench/run-grid-bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
cmake -S . -B build/bench-gui -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_TESTS=OFF -DKL_BENCH=ON \
  >/dev/null
cmake --build build/bench-gui --target grid_paint_bench >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
QT_QPA_PLATFORM=offscreen build/bench-gui/bench/grid_paint_bench --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
  --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null
python3 - "$out" <<'PY'
import json, statistics, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
times = {}
for b in runs:
    times.setdefault(b["run_name"], []).append(b["real_time"])
for name, t in sorted(times.items()):
    print(f"{name:24} ms per repaint: min {min(t):10.2f}  median {statistics.median(t):10.2f}")
for size in ("5", "5120"):
    old, new = times.get(f"WholeValue/{size}"), times.get(f"Prefix/{size}")
    if old and new:
        r = [o / n for o, n in zip(old, new)]
        print(f"ratio WholeValue/Prefix {size} KB: min {min(r):.1f}  median {statistics.median(r):.1f}"
              f"  spread {max(r) - min(r):.1f}")
PY
