#!/usr/bin/env bash
# Ctrl+A, Ctrl+C of 1,000,000 rows x 5 columns (the clipboard's text and HTML) against reading
# every value once, offscreen. Five repetitions in random interleaving; prints milliseconds, the
# ratio Copy/Read per repetition (min, median, max) and the peak resident memory.
#   bench/run-copy-bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
cmake -S . -B build/bench-gui -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_TESTS=OFF -DKL_BENCH=ON \
  >/dev/null
cmake --build build/bench-gui --target grid_copy_bench >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
QT_QPA_PLATFORM=offscreen build/bench-gui/bench/grid_copy_bench --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 \
  --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null
python3 - "$out" <<'PY'
import json, statistics, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
t = {}
for b in runs:
    t.setdefault(b["run_name"], []).append(b["real_time"])
for name in ("Read", "Copy"):
    v = t[name]
    print(f"{name:5} ms: min {min(v):8.1f}  median {statistics.median(v):8.1f}  max {max(v):8.1f}")
copy = [b for b in runs if b["run_name"] == "Copy"][0]
print(f"text {copy['text_MB']:.1f} MB, html {copy['html_MB']:.1f} MB")
r = [c / d for c, d in zip(t["Copy"], t["Read"])]
print(f"ratio Copy/Read: min {min(r):.2f}  median {statistics.median(r):.2f}  max {max(r):.2f}")
PY
