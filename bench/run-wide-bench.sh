#!/usr/bin/env bash
# Peak memory of results of wide rows, against the value bytes one screen shows: 200 rows of
# KL_WIDE_MB (default 4) MiB from a WAL file and from PostgreSQL (text and bytea), the same
# after 100 narrow rows, and one MariaDB row of 400 CHAR(4000) columns holding "x".
#   bench/run-wide-bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${KL_WIDE_MB:-4}
scripts/setup.sh --tests
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_GUI=OFF -DKL_TESTS=OFF \
  -DKL_BENCH=ON >/dev/null
cmake --build build/bench --target wide_rows >/dev/null
work=$(mktemp -d)
trap 'scripts/pg-test-cluster.sh stop; scripts/mariadb-test-server.sh stop; rm -rf "$work"' EXIT
eval "$(scripts/pg-test-cluster.sh start)"
eval "$(scripts/mariadb-test-server.sh start)"
export KLDB_ALIASES="$work/aliases.ini"
bytes=$((mb * 1048576))

db="$work/wide.sqlite"
sqlite3 "$db" "pragma journal_mode=wal;
  create table wide (id integer, v text);
  with recursive n(i) as (select 1 union all select i + 1 from n where i < 300)
  insert into wide select i, case when i > 100 then replace(hex(zeroblob($bytes / 2)), '0', 'x')
    else 'v' || i end from n;" >/dev/null
psql -q -v ON_ERROR_STOP=1 "$KL_TEST_PG_CONNINFO" -c "
  create table wide (id integer, v text, b bytea);
  insert into wide select i, case when i > 100 then repeat('x', $bytes) else 'v' || i end,
    case when i > 100 then convert_to(repeat('x', $bytes), 'UTF8') else '\\x00' end
    from generate_series(1, 300) i;" >/dev/null
cols=$(python3 -c "print(', '.join(\"cast('x' as char(4000)) c%d\" % i for i in range(400)))")

run() { # label alias-section sql [first [before]]
  printf '[DBKL]\n%s\n' "$2" > "$KLDB_ALIASES"
  printf '%-44s %s\n' "$1" "$(build/bench/bench/wide_rows "$3" "${4:-0}" "${5:-0}")"
}
sqlite="DRIVER = SQLITE
DATABASE = $db"
pg="DRIVER = POSTGRES
CONNECTION = $KL_TEST_PG_CONNINFO"
echo "rows of $mb MiB; screen: 30 rows"
run "SQLite WAL, wide from the first screen" "$sqlite" "select v from wide where id > 100"
run "SQLite WAL, wide after 100 narrow (row 150)" "$sqlite" "select v from wide" 150 100
run "PostgreSQL text, wide from the first screen" "$pg" "select v from wide where id > 100"
run "PostgreSQL bytea, wide from the first screen" "$pg" "select b from wide where id > 100"
run "PostgreSQL text, wide after 100 narrow (row 150)" "$pg" "select v from wide order by id" 150 100
run "MariaDB, 1 row of 400 CHAR(4000) holding x" "DRIVER = ODBC
DSN = $KL_TEST_MARIADB_DSN" "select $cols"
