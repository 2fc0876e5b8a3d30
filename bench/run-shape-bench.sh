#!/usr/bin/env bash
# Opening results of several shapes (all rows, a sparse filter, one row found late, a sort)
# from a SQLite file in each journal mode: TQuery.Open + count + first screen + last screen
# (bench/QueryOpen.cpp), this build against BASELINE (the query_open of another build),
# alternating over ROUNDS (default 5) rounds. Prints min, median and max of ours / baseline.
#   BASELINE=path/to/query_open bench/run-shape-bench.sh [rows]   (default 1000000)
#   MODES="wal delete"
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
rounds=${ROUNDS:-5}
modes=${MODES:-wal delete}
base=$(realpath "${BASELINE:?BASELINE=path/to/query_open of the build to compare with}")
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_GUI=OFF -DKL_TESTS=OFF \
  -DKL_BENCH=ON >/dev/null
cmake --build build/bench --target query_open >/dev/null
ours=$PWD/build/bench/bench/query_open
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shapes=("select * from t" "select * from t where a % 1000 = 0" "select * from t where a = $rows"
        "select * from t order by d desc")
seconds() { # wall seconds of one run
  local s e
  s=$(date +%s.%N)
  KLDB_ALIASES="$2" "$1" "$3" >/dev/null
  e=$(date +%s.%N)
  echo "$e - $s" | bc -l
}
for mode in $modes; do
  db="$work/t-$mode.sqlite"
  sqlite3 "$db" "create table t (a integer, b real, c varchar(20), d varchar(50), e integer);
    with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
    insert into t select i, i * 0.5, substr(printf('%020d', i), 1, 20), printf('%050d', i * 7),
    i % 1000 from n; pragma journal_mode=$mode;" >/dev/null
  printf '[DBKL]\nDRIVER=SQLITE\nDATABASE=%s\n' "$db" > "$work/$mode.ini"
  for sql in "${shapes[@]}"; do
    ratios=()
    for r in $(seq "$rounds"); do
      if [ $((r % 2)) -eq 1 ]; then
        o=$(seconds "$ours" "$work/$mode.ini" "$sql"); b=$(seconds "$base" "$work/$mode.ini" "$sql")
      else
        b=$(seconds "$base" "$work/$mode.ini" "$sql"); o=$(seconds "$ours" "$work/$mode.ini" "$sql")
      fi
      ratios+=("$(echo "$o / $b" | bc -l) $o $b")
    done
    printf '%s\n' "${ratios[@]}" | sort -n | awk -v m="$mode" -v q="$sql" '
      { r[NR] = $1; o[NR] = $2; b[NR] = $3 }
      END { k = int((NR + 1) / 2)
            printf "%-7s %-40s ours/base min %.2f median %.2f max %.2f (median pair %.3f s / %.3f s)\n",
                   m, q, r[1], r[k], r[NR], o[k], b[k] }'
  done
done
