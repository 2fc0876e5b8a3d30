#!/usr/bin/env bash
# The cost of waiting responsively (engines that wait through the waiter, the progress handler,
# ODBC's driver thread): query_open of this tree against a baseline query_open built from
# another tree, alternating over the rounds, for a small command (10 rows, connecting included:
# each run is a process of its own) and the million-row open, through each engine. Prints the
# min, median and max of the ratio new / baseline of the wall times and the median seconds.
#   bench/run-wait-bench.sh BASELINE_QUERY_OPEN     (KL_BENCH_ROUNDS, default 7;
#                                                   KL_BENCH_ROWS, default 1000000)
# A baseline: git worktree or archive of the other commit, then
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKL_GUI=OFF -DKL_TESTS=OFF \
#     -DKL_BENCH=ON && cmake --build build/bench --target query_open
set -euo pipefail
base=$(realpath "${1:?usage: $0 BASELINE_QUERY_OPEN}")
cd "$(dirname "$0")/.."
rounds=${KL_BENCH_ROUNDS:-7}
rows=${KL_BENCH_ROWS:-1000000}
scripts/setup.sh --tests
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_GUI=OFF -DKL_TESTS=OFF \
  -DKL_BENCH=ON >/dev/null
cmake --build build/bench --target query_open >/dev/null
new=build/bench/bench/query_open

work=$(mktemp -d)
trap 'scripts/pg-test-cluster.sh stop; scripts/mariadb-test-server.sh stop; rm -rf "$work"' EXIT
eval "$(scripts/pg-test-cluster.sh start)"
eval "$(scripts/mariadb-test-server.sh start)"

gen="with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
     select i, i * 0.5, substr(printf('%020d', i), 1, 20), printf('%050d', i * 7), i % 1000 from n"
sqlite3 "$work/w.sqlite" "pragma journal_mode=wal; create table t (a integer, b real,
  c varchar(20), d varchar(50), e integer); insert into t $gen;
  create table s as select * from t limit 10;" >/dev/null
psql -X -q "$KL_TEST_PG_CONNINFO" -c "drop table if exists t" -c "drop table if exists s" \
  -c "create table t (a integer, b double precision, c varchar(20), d varchar(50), e integer);
  insert into t select i, i * 0.5, lpad(i::text, 20, '0'), lpad((i * 7)::text, 50, '0'),
  i % 1000 from generate_series(1, $rows) i; create table s as select * from t limit 10;" \
  -c "vacuum analyze t;"
mport=${KL_TEST_MARIADB_CONNECTION##*Port=}; mport=${mport%%;*}
printf '[client]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword=%s\n' "$mport" \
  "$KL_TEST_MARIADB_USER" "$KL_TEST_MARIADB_PASSWORD" > "$work/my.cnf"
chmod 600 "$work/my.cnf"
mariadb --defaults-file="$work/my.cnf" kl -e "create table t (a integer, b double,
  c varchar(20), d varchar(50), e integer);
  insert into t select seq, seq * 0.5, lpad(seq, 20, '0'), lpad(seq * 7, 50, '0'), seq % 1000
  from seq_1_to_$rows; create table s as select * from t limit 10;"

pg_host=$(sed 's/.*host=\([^ ]*\).*/\1/' <<<"$KL_TEST_PG_CONNINFO")
pg_port=$(sed 's/.*port=\([^ ]*\).*/\1/' <<<"$KL_TEST_PG_CONNINFO")
printf '[DBKL]\nDRIVER=SQLITE\nDATABASE=%s\n' "$work/w.sqlite" > "$work/sqlite.ini"
printf '[DBKL]\nDRIVER=POSTGRES\nCONNECTION=%s\n' "$KL_TEST_PG_CONNINFO" > "$work/pg.ini"
printf '[DBKL]\nDRIVER=ODBC\nCONNECTION=%s\n' \
  "Driver={PostgreSQL Unicode};Server=$pg_host;Port=$pg_port;Database=postgres;UID=kladmin" \
  > "$work/odbc-pg.ini"
printf '[DBKL]\nDRIVER=ODBC\nDSN=%s\n' "$KL_TEST_MARIADB_DSN" > "$work/odbc-my.ini"

once() { # wall seconds of one run
  local s e
  s=$(date +%s.%N)
  LC_ALL=C.UTF-8 KLDB_ALIASES="$1" "$2" "$3" >/dev/null
  e=$(date +%s.%N)
  awk "BEGIN{print $e - $s}"
}
stats() { # min median max of the numbers on stdin
  sort -g | awk '{v[NR] = $1} END {printf "%.3f %.3f %.3f", v[1], v[int((NR + 1) / 2)], v[NR]}'
}
median() { sort -g | awk '{v[NR] = $1} END {printf "%.4f", v[int((NR + 1) / 2)]}'; }

printf '%d rounds alternating baseline and new; load: %s\n' "$rounds" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %-22s %10s %10s\n' run "new/base min med max" "base s" "new s"
for engine in sqlite pg odbc-pg odbc-my; do
  for table in s t; do
    ratios=() bs=() ns=()
    once "$work/$engine.ini" "$new" "select * from $table" >/dev/null # warm the caches
    for r in $(seq 1 "$rounds"); do
      if [ $((r % 2)) = 1 ]; then
        b=$(once "$work/$engine.ini" "$base" "select * from $table")
        n=$(once "$work/$engine.ini" "$new" "select * from $table")
      else
        n=$(once "$work/$engine.ini" "$new" "select * from $table")
        b=$(once "$work/$engine.ini" "$base" "select * from $table")
      fi
      ratios+=("$(awk "BEGIN{print $n / $b}")") bs+=("$b") ns+=("$n")
    done
    label="$engine $([ "$table" = s ] && echo "10 rows" || echo "$rows rows")"
    printf '%-28s %-22s %10s %10s\n' "$label" "$(printf '%s\n' "${ratios[@]}" | stats)" \
      "$(printf '%s\n' "${bs[@]}" | median)" "$(printf '%s\n' "${ns[@]}" | median)"
  done
done
printf 'load at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
