#!/usr/bin/env bash
# Opening a large result: TQuery.Open + RecordCount + the first 50 rows formatted, against the
# command-line clients printing the same result to /dev/null, for SQLite and PostgreSQL.
#   bench/run-query-bench.sh [rows]     (default 1000000; 5 columns)
# Prints wall time (best of 3) and peak resident memory of each, and the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
scripts/setup.sh --tests
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_GUI=OFF -DKL_TESTS=OFF \
  -DKL_BENCH=ON >/dev/null
cmake --build build/bench --target query_open >/dev/null

work=$(mktemp -d)
eval "$(scripts/pg-test-cluster.sh start)"
trap 'scripts/pg-test-cluster.sh stop; rm -rf "$work"' EXIT

# The generator: an integer, a real, a 20-character text, a 50-character text, an integer.
gen="with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
     select i, i * 0.5, substr(printf('%020d', i), 1, 20), printf('%050d', i * 7), i % 1000 from n"
sqlite3 "$work/t.sqlite" "create table t (a integer, b real, c varchar(20), d varchar(50), e integer);
                          insert into t $gen;"
psql -X -q "$KL_TEST_PG_CONNINFO" -c "create table t (a integer, b double precision, c varchar(20),
  d varchar(50), e integer);
  insert into t select i, i * 0.5, lpad(i::text, 20, '0'), lpad((i * 7)::text, 50, '0'), i % 1000
  from generate_series(1, $rows) i;" -c "vacuum analyze t;"

values=$((rows * (8 + 8 + 20 + 50 + 8)))

# best-of-3 wall seconds and the peak RSS (KiB) of that run
measure() {
  local best="" rss=""
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
    read -r s k < "$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best=$s; rss=$k; fi
  done
  echo "$best $rss"
}

printf '[DBKL]\nDRIVER=SQLITE\nDATABASE=%s\n' "$work/t.sqlite" > "$work/sqlite.ini"
printf '[DBKL]\nDRIVER=POSTGRES\nCONNECTION=%s\n' "$KL_TEST_PG_CONNINFO" > "$work/pg.ini"

read -r q_s q_k < <(KLDB_ALIASES="$work/sqlite.ini" measure build/bench/bench/query_open)
read -r b_s b_k < <(measure sqlite3 "$work/t.sqlite" 'select * from t')
read -r pq_s pq_k < <(KLDB_ALIASES="$work/pg.ini" measure build/bench/bench/query_open)
read -r pb_s pb_k < <(measure psql -X -A -t "$KL_TEST_PG_CONNINFO" -c 'select * from t')

printf '\n%d rows x 5 columns, values %.1f MB\n' "$rows" "$(awk "BEGIN{print $values/1e6}")"
printf '%-28s %10s %12s %10s %14s\n' run seconds "peak MB" "time/base" "peak/values"
row() { printf '%-28s %10s %12.1f %10s %14.2f\n' "$1" "$2" "$(awk "BEGIN{print $3/1024}")" "$4" \
          "$(awk "BEGIN{print $3*1024/$values}")"; }
row "TQuery.Open SQLite" "$q_s" "$q_k" "$(awk "BEGIN{printf \"%.2f\", $q_s/$b_s}")"
row "sqlite3 > /dev/null" "$b_s" "$b_k" "1.00"
row "TQuery.Open PostgreSQL" "$pq_s" "$pq_k" "$(awk "BEGIN{printf \"%.2f\", $pq_s/$pb_s}")"
row "psql -A -t > /dev/null" "$pb_s" "$pb_k" "1.00"
