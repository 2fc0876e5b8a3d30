#!/usr/bin/env bash
# The POSTGRES engine's query path against a baseline commit (default: the one before queries
# were prepared as their own cursor), on the private test server:
#   small: a process that connects and opens 10 rows, KL_BENCH_SMALL (default 50) per round;
#   large: one open of a million rows (count, first and last screen).
# The contenders alternate over KL_BENCH_ROUNDS rounds (default 5); prints min, median and max
# of the time ratio ours / baseline.
#   bench/run-pg-cursor-bench.sh [baseline-commit]
set -euo pipefail
cd "$(dirname "$0")/.."
base_commit=${1:-62efda3}
rounds=${KL_BENCH_ROUNDS:-5}
small=${KL_BENCH_SMALL:-50}
scripts/setup.sh --tests
work=$(mktemp -d)
trap 'scripts/pg-test-cluster.sh stop; rm -rf "$work"' EXIT

git archive "$base_commit" | tar -x -C "$work" --one-top-level=base
for tree in "$work/base" .; do
  out=$([ "$tree" = . ] && echo build/bench || echo "$work/base/build")
  cmake -S "$tree" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_GUI=OFF -DKL_TESTS=OFF \
    -DKL_BENCH=ON >/dev/null
  cmake --build "$out" --target query_open >/dev/null
done
ours=build/bench/bench/query_open
base="$work/base/build/bench/query_open"

eval "$(scripts/pg-test-cluster.sh start)"
psql -X -q "$KL_TEST_PG_CONNINFO" -c "drop table if exists t" -c "create table t (a integer,
  b double precision, c varchar(20), d varchar(50), e integer);
  insert into t select i, i * 0.5, lpad(i::text, 20, '0'), lpad((i * 7)::text, 50, '0'),
  i % 1000 from generate_series(1, 1000000) i;" -c "vacuum analyze t;"
printf '[DBKL]\nDRIVER=POSTGRES\nCONNECTION=%s\n' "$KL_TEST_PG_CONNINFO" > "$work/pg.ini"
export KLDB_ALIASES="$work/pg.ini"

seconds() { # command...: wall seconds
  local s e
  s=$(date +%s.%N)
  "$@" >/dev/null
  e=$(date +%s.%N)
  awk "BEGIN{print $e - $s}"
}
small_run() { for _ in $(seq "$small"); do "$1" "select a, c from t where a <= 10"; done; }

: > "$work/small"
: > "$work/large"
for r in $(seq "$rounds"); do
  if [ $((r % 2)) -eq 1 ]; then order="base ours"; else order="ours base"; fi
  for who in $order; do
    bin=$([ "$who" = ours ] && echo "$ours" || echo "$base")
    eval "s_$who=$(seconds small_run "$bin")"
    eval "l_$who=$(seconds "$bin" 'select * from t')"
  done
  awk "BEGIN{print $s_ours / $s_base}" >> "$work/small"
  awk "BEGIN{print $l_ours / $l_base}" >> "$work/large"
  printf 'round %d: small %.3f s / %.3f s, large %.3f s / %.3f s (ours / baseline)\n' \
    "$r" "$s_ours" "$s_base" "$l_ours" "$l_base"
done
stats() { sort -g "$1" | awk '{v[NR]=$1} END{printf "min %.3f  median %.3f  max %.3f\n",
  v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR]}'; }
printf 'ratio ours / baseline, %d connects + 10-row opens: ' "$small"; stats "$work/small"
printf 'ratio ours / baseline, 1000000-row open:          '; stats "$work/large"
