#!/usr/bin/env bash
# A private MariaDB server for the ODBC tests, on 127.0.0.1 and a free port, with its own data
# folder and socket, and a test user with a random password.
#   eval "$(scripts/mariadb-test-server.sh start)"   starts it and prints the variables the tests read
#   scripts/mariadb-test-server.sh restart          restarts it (the tests' lost-connection case)
#   scripts/mariadb-test-server.sh stop             stops it and removes its folder
# The server's folder is remembered in build/mariadb-test-server. The password reaches the
# tests through a private odbc.ini (ODBCINI) data source, never through a connection string.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
state="$top/build/mariadb-test-server"
command -v mariadbd >/dev/null || PATH="$PATH:/usr/sbin"
command -v mariadbd >/dev/null || { echo "MariaDB server not found" >&2; exit 1; }

# The server refuses to run as root unless told which account to use.
user_opt=()
[ "$(id -u)" -eq 0 ] && user_opt=(--user=mysql)

launch() {
  local dir=$1 port=$2
  mariadbd --no-defaults "${user_opt[@]}" --datadir="$dir/data" --socket="$dir/sock" \
    --pid-file="$dir/pid" --log-error="$dir/server.log" --bind-address=127.0.0.1 --port="$port" \
    --skip-name-resolve --init-file="$dir/init.sql" --innodb-buffer-pool-size=64M \
    --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=0 --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_unicode_ci >/dev/null 2>&1 &
  for _ in $(seq 1 300); do
    [ -S "$dir/sock" ] && [ -s "$dir/pid" ] && return 0
    sleep 0.1
  done
  echo "MariaDB did not start; see $dir/server.log" >&2
  return 1
}

halt() {
  local dir=$1 pid
  [ -s "$dir/pid" ] || return 0
  pid=$(cat "$dir/pid")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

case "${1:-}" in
start)
  mkdir -p "$top/build"
  dir=$(mktemp -d /tmp/kl-mariadb.XXXXXX)
  chmod 711 "$dir"
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  # Run at every start: the test user and database, whatever a test left behind.
  cat > "$dir/init.sql" <<SQL
CREATE DATABASE IF NOT EXISTS kl CHARACTER SET utf8mb4;
CREATE OR REPLACE USER 'kltest'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL ON *.* TO 'kltest'@'127.0.0.1' WITH GRANT OPTION;
SQL
  chmod 600 "$dir/init.sql"
  mkdir "$dir/data"
  if [ "$(id -u)" -eq 0 ]; then chown mysql "$dir" "$dir/data" "$dir/init.sql"; fi
  mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/data" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1
  launch "$dir" "$port"
  echo "$dir $port" > "$state"
  cat > "$dir/odbc.ini" <<INI
[kl-mariadb-test]
Driver = MariaDB Unicode
Server = 127.0.0.1
Port = $port
Database = kl
User = kltest
Password = $password
INI
  chmod 600 "$dir/odbc.ini"
  echo "export ODBCINI='$dir/odbc.ini'"
  echo "export KL_TEST_MARIADB_DSN=kl-mariadb-test"
  echo "export KL_TEST_MARIADB_CONNECTION='Driver={MariaDB Unicode};Server=127.0.0.1;Port=$port;Database=kl'"
  echo "export KL_TEST_MARIADB_USER=kltest"
  echo "export KL_TEST_MARIADB_PASSWORD='$password'"
  echo "export KL_TEST_MARIADB_SOCKET='$dir/sock'"
  echo "export KL_TEST_MARIADB_RESTART='$top/scripts/mariadb-test-server.sh restart'"
  ;;
restart)
  read -r dir port < "$state"
  halt "$dir"
  rm -f "$dir/sock" "$dir/pid"
  launch "$dir" "$port"
  ;;
stop)
  [ -f "$state" ] || exit 0
  read -r dir port < "$state"
  halt "$dir"
  rm -rf "$dir" "$state"
  ;;
*)
  echo "usage: $0 start|restart|stop" >&2
  exit 2
  ;;
esac
