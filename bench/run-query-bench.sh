#!/usr/bin/env bash
# Opening a large result: TQuery.Open + RecordCount + the first 50 rows formatted (first
# screen), then the last 50 (Ctrl+End), against the command-line clients on the same data, for
# SQLite (WAL and rollback-journal file) and PostgreSQL; then the million rows through ODBC
# (PostgreSQL and MariaDB drivers) against psql and mariadb, next to the driver's floor
# (odbc_floor: execute and fetch into bound buffers, nothing kept). The WAL file is also opened
# with idle time before Ctrl+End, as in the window (a user looking at the first screen): up to
# KL_BENCH_IDLE_MS (default 10000) in the window's slices; "idle s" is what it used.
#   bench/run-query-bench.sh [rows...]     (default 100000 1000000 10000000; 5 columns)
#   KL_BENCH_ODBC_ROWS (default 1000000), KL_BENCH_ROUNDS (default 5) for the ODBC part,
#   KL_BENCH_ODBC_ONLY=1 for the ODBC part alone
# Prints wall time (best of 3) and peak resident memory of each, and the ratios; the ODBC runs
# alternate client, floor and ours over the rounds and report min, median and max of the time
# ratios to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000 10000000)
scripts/setup.sh --tests
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_GUI=OFF -DKL_TESTS=OFF \
  -DKL_BENCH=ON >/dev/null
cmake --build build/bench --target query_open odbc_floor >/dev/null

work=$(mktemp -d)
trap 'scripts/pg-test-cluster.sh stop; scripts/mariadb-test-server.sh stop; rm -rf "$work"' EXIT
eval "$(scripts/pg-test-cluster.sh start)"
eval "$(scripts/mariadb-test-server.sh start)"

# best-of-3 wall seconds and the peak RSS (KiB) of that run; for query_open also its own
# first-screen, last-screen and idle seconds
measure() {
  local best="" rss="" first="" last="" idle=""
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out"
    read -r s k < "$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then
      best=$s; rss=$k
      first=$(sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' "$work/out"); first=${first:--}
      last=$(sed -n 's/.*last_screen_seconds=\([0-9.]*\).*/\1/p' "$work/out"); last=${last:--}
      idle=$(sed -n 's/.*idle_seconds=\([0-9.]*\).*/\1/p' "$work/out"); idle=${idle:--}
    fi
  done
  echo "$best $rss $first $last $idle"
}

row() { printf '%-30s %9s %11s %11s %9.1f %10s %7s\n' "$1" "$2" "$3" "$4" \
          "$(awk "BEGIN{print $5/1024}")" "$6" "${7:--}"; }
ratio() { awk "BEGIN{printf \"%.2f\", $1/$2}"; }

[ "${KL_BENCH_ODBC_ONLY:-0}" = 1 ] && sizes=()
for rows in "${sizes[@]}"; do
  gen="with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
       select i, i * 0.5, substr(printf('%020d', i), 1, 20), printf('%050d', i * 7), i % 1000 from n"
  rm -f "$work"/*.sqlite*
  sqlite3 "$work/t.sqlite" "create table t (a integer, b real, c varchar(20), d varchar(50),
                            e integer); insert into t $gen;"
  cp "$work/t.sqlite" "$work/w.sqlite"
  sqlite3 "$work/w.sqlite" "pragma journal_mode=wal" >/dev/null
  psql -X -q "$KL_TEST_PG_CONNINFO" -c "drop table if exists t" -c "create table t (a integer,
    b double precision, c varchar(20), d varchar(50), e integer);
    insert into t select i, i * 0.5, lpad(i::text, 20, '0'), lpad((i * 7)::text, 50, '0'),
    i % 1000 from generate_series(1, $rows) i;" -c "vacuum analyze t;"
  printf '[DBKL]\nDRIVER=SQLITE\nDATABASE=%s\n' "$work/w.sqlite" > "$work/wal.ini"
  printf '[DBKL]\nDRIVER=SQLITE\nDATABASE=%s\n' "$work/t.sqlite" > "$work/rollback.ini"
  printf '[DBKL]\nDRIVER=POSTGRES\nCONNECTION=%s\n' "$KL_TEST_PG_CONNINFO" > "$work/pg.ini"

  read -r w_s w_k w_f w_l _ < <(KLDB_ALIASES="$work/wal.ini" measure build/bench/bench/query_open)
  read -r i_s i_k i_f i_l i_i < <(KLDB_ALIASES="$work/wal.ini" measure build/bench/bench/query_open \
    'select * from t' "${KL_BENCH_IDLE_MS:-10000}")
  read -r r_s r_k r_f r_l _ < <(KLDB_ALIASES="$work/rollback.ini" measure build/bench/bench/query_open)
  read -r c_s c_k _ _ _ < <(measure sqlite3 "$work/w.sqlite" 'select count(*) from (select * from t)')
  read -r b_s b_k _ _ _ < <(measure sqlite3 "$work/w.sqlite" 'select * from t')
  read -r p_s p_k p_f p_l _ < <(KLDB_ALIASES="$work/pg.ini" measure build/bench/bench/query_open)
  read -r pb_s pb_k _ _ _ < <(measure psql -X -A -t "$KL_TEST_PG_CONNINFO" -c 'select * from t')

  printf '\n%d rows x 5 columns (best of 3)\n' "$rows"
  printf '%-30s %9s %11s %11s %9s %10s %7s\n' run "process s" "1st screen" "last screen" \
    "peak MB" "vs base" "idle s"
  row "TQuery.Open SQLite WAL" "$w_s" "$w_f" "$w_l" "$w_k" "$(ratio "$w_s" "$b_s")"
  row "  same, idle before Ctrl+End" "$i_s" "$i_f" "$i_l" "$i_k" "-" "$i_i"
  row "TQuery.Open SQLite rollback" "$r_s" "$r_f" "$r_l" "$r_k" "$(ratio "$r_s" "$b_s")"
  row "sqlite3 count(*) (floor)" "$c_s" - - "$c_k" "$(ratio "$c_s" "$b_s")"
  row "sqlite3 > /dev/null (base)" "$b_s" - - "$b_k" "1.00"
  row "TQuery.Open PostgreSQL" "$p_s" "$p_f" "$p_l" "$p_k" "$(ratio "$p_s" "$pb_s")"
  row "psql -A -t > /dev/null (base)" "$pb_s" - - "$pb_k" "1.00"
done

# ODBC, on its own table size, each run alternating with its engine's client.
rows=${KL_BENCH_ODBC_ROWS:-1000000}
rounds=${KL_BENCH_ROUNDS:-5}
mport=${KL_TEST_MARIADB_CONNECTION##*Port=}; mport=${mport%%;*}
# The client reads the password from a private option file, never from its command line.
printf '[client]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword=%s\n' "$mport" \
  "$KL_TEST_MARIADB_USER" "$KL_TEST_MARIADB_PASSWORD" > "$work/my.cnf"
chmod 600 "$work/my.cnf"
maria=(mariadb --defaults-file="$work/my.cnf" kl)
"${maria[@]}" -e "create table t (a integer, b double, c varchar(20), d varchar(50), e integer);
  insert into t select seq, seq * 0.5, lpad(seq, 20, '0'), lpad(seq * 7, 50, '0'), seq % 1000
  from seq_1_to_$rows;"
psql -X -q "$KL_TEST_PG_CONNINFO" -c "drop table if exists t" -c "create table t (a integer,
  b double precision, c varchar(20), d varchar(50), e integer);
  insert into t select i, i * 0.5, lpad(i::text, 20, '0'), lpad((i * 7)::text, 50, '0'),
  i % 1000 from generate_series(1, $rows) i;" -c "vacuum analyze t;"

values=$((rows * (8 + 8 + 20 + 50 + 8)))

# ODBC, each against its engine's client and the driver's floor, alternating over the rounds.
# The program takes its locale from the environment (QApplication); a UTF-8 one, as desktops
# have, lets the PostgreSQL driver hand text over as UTF-8. The PostgreSQL driver's defaults
# copy the whole result before the first row; its streaming option is measured next to them.
# The MariaDB driver (3.1) always copies the whole result: its NO_CACHE option has no effect.
pg_host=$(sed 's/.*host=\([^ ]*\).*/\1/' <<<"$KL_TEST_PG_CONNINFO")
pg_port=$(sed 's/.*port=\([^ ]*\).*/\1/' <<<"$KL_TEST_PG_CONNINFO")
pg_odbc="Driver={PostgreSQL Unicode};Server=$pg_host;Port=$pg_port;Database=postgres;UID=kladmin"
pg_stream="$pg_odbc;UseDeclareFetch=1;Fetch=10000"
my_odbc="DSN=$KL_TEST_MARIADB_DSN"
for c in pg:"$pg_odbc" pg-stream:"$pg_stream" my:"$my_odbc"; do
  printf '[DBKL]\nDRIVER=ODBC\nCONNECTION=%s\n' "${c#*:}" > "$work/odbc-${c%%:*}.ini"
done

once() { # wall seconds, CPU seconds and peak KiB of one run
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null
  read -r e u s k < "$work/time"
  echo "$e $(awk "BEGIN{print $u + $s}") $k"
}
stats() { # min median max of the numbers on stdin
  sort -g | awk '{v[NR] = $1} END {printf "%.2f %.2f %.2f", v[1], v[int((NR + 1) / 2)], v[NR]}'
}
# name locale ini connection client...: alternates client, floor and ours, prints the ratios
alternate() {
  local name=$1 locale=$2 ini=$3 conn=$4 fr=() or=() fk=0 ok=0 ck=0 fs=() os=() cs=() c f o
  local cc fc oc ckk fkk okk
  shift 4
  for _ in $(seq 1 "$rounds"); do
    read -r c cc ckk < <(once "$@")
    read -r f fc fkk < <(LC_ALL=$locale once build/bench/bench/odbc_floor "$conn")
    read -r o oc okk < <(LC_ALL=$locale KLDB_ALIASES="$ini" once build/bench/bench/query_open)
    fr+=("$(awk "BEGIN{print $f/$c}")"); or+=("$(awk "BEGIN{print $o/$c}")")
    cs+=("$c/$cc"); fs+=("$f/$fc"); os+=("$o/$oc")
    [ "$ckk" -gt "$ck" ] && ck=$ckk; [ "$fkk" -gt "$fk" ] && fk=$fkk; [ "$okk" -gt "$ok" ] && ok=$okk
  done
  printf '%-38s %-16s %-16s %6.2f %6.2f %6.2f\n' "$name" \
    "$(printf '%s\n' "${fr[@]}" | stats)" "$(printf '%s\n' "${or[@]}" | stats)" \
    "$(awk "BEGIN{print $fk*1024/$values}")" "$(awk "BEGIN{print $ok*1024/$values}")" \
    "$(awk "BEGIN{print $ck*1024/$values}")"
  printf '  wall/CPU s per round: client %s\n                        floor  %s\n' "${cs[*]}" "${fs[*]}"
  printf '                        ours   %s\n' "${os[*]}"
}
printf '\n%d rows through ODBC, %d rounds alternating client, floor, ours; load: %s\n' \
  "$rows" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-38s %-16s %-16s %6s %6s %6s\n' "run (time ratio min med max)" "floor/client" \
  "ours/client" "floor" "ours" "client"
printf '%-38s %-16s %-16s %20s\n' "" "" "" "(peak / value bytes)"
psql_t=(psql -X -A -t "$KL_TEST_PG_CONNINFO" -c 'select * from t')
alternate "PostgreSQL driver defaults / psql" C.UTF-8 "$work/odbc-pg.ini" "$pg_odbc" "${psql_t[@]}"
alternate "PostgreSQL streaming / psql" C.UTF-8 "$work/odbc-pg-stream.ini" "$pg_stream" \
  "${psql_t[@]}"
alternate "MariaDB / mariadb --batch" C.UTF-8 "$work/odbc-my.ini" "$my_odbc" \
  "${maria[@]}" --batch -e 'select * from t'
# In the C locale the PostgreSQL driver would convert UTF-8 text to ASCII: ours reads UTF-16.
alternate "PostgreSQL defaults, C locale / psql" C "$work/odbc-pg.ini" "$pg_odbc" "${psql_t[@]}"
printf 'load at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
