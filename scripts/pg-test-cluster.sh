#!/usr/bin/env bash
# A private PostgreSQL 15 cluster for the tests, on 127.0.0.1 and a free port.
#   eval "$(scripts/pg-test-cluster.sh start)"   starts it and prints the variables the tests read
#   scripts/pg-test-cluster.sh restart          restarts it (the tests' lost-connection case)
#   scripts/pg-test-cluster.sh pause            stops (SIGSTOP) the server and its processes: a hung
#                                               server, whose kernel still answers the network
#   scripts/pg-test-cluster.sh resume           lets them run on (SIGCONT)
#   scripts/pg-test-cluster.sh stop             stops it and removes its folder
# The cluster's folder is remembered in build/pg-test-cluster.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
state="$top/build/pg-test-cluster"
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

# The server refuses to run as root; run it as the postgres account then.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "${1:-}" in
start)
  mkdir -p "$top/build"
  dir=$(mktemp -d /tmp/kl-pg.XXXXXX)
  chmod 755 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
  # A port nobody listens on (a connect to it is refused).
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  pwfile="$dir/pw"
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  printf '%s\n' "$password" > "$pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres "$pwfile"
  as_owner "$bindir/initdb" -D "$dir/data" -U kladmin --auth=scram-sha-256 --pwfile="$pwfile" \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null
  echo "$dir $port" > "$state"
  # The tests connect as kladmin through a private password file, so no password travels in
  # connection strings; the login tests use the password explicitly.
  pgpass="$dir/pgpass"
  printf '127.0.0.1:%s:*:kladmin:%s\n' "$port" "$password" > "$pgpass"
  chmod 600 "$pgpass"
  echo "export KL_TEST_PG_CONNINFO='host=127.0.0.1 port=$port dbname=postgres user=kladmin'"
  echo "export KL_TEST_PG_USER=kladmin"
  echo "export KL_TEST_PG_PASSWORD='$password'"
  echo "export KL_TEST_PG_RESTART='$top/scripts/pg-test-cluster.sh restart'"
  echo "export KL_TEST_PG_PAUSE='$top/scripts/pg-test-cluster.sh pause'"
  echo "export KL_TEST_PG_RESUME='$top/scripts/pg-test-cluster.sh resume'"
  echo "export PGPASSFILE='$pgpass'"
  ;;
restart)
  read -r dir port < "$state"
  as_owner "$bindir/pg_ctl" -D "$dir/data" -w -m fast restart >/dev/null
  ;;
pause|resume)
  read -r dir port < "$state"
  sig=STOP; [ "$1" = resume ] && sig=CONT
  main=$(head -n 1 "$dir/data/postmaster.pid")
  # The server's own processes only, by process id: the postmaster and its children.
  kill -s "$sig" "$main" $(ps -o pid= --ppid "$main") 2>/dev/null || true
  ;;
stop)
  [ -f "$state" ] || exit 0
  read -r dir port < "$state"
  # A paused server cannot stop.
  main=$(head -n 1 "$dir/data/postmaster.pid" 2>/dev/null || true)
  [ -n "$main" ] && kill -s CONT "$main" $(ps -o pid= --ppid "$main") 2>/dev/null || true
  as_owner "$bindir/pg_ctl" -D "$dir/data" -w -m fast stop >/dev/null 2>&1 || true
  rm -rf "$dir" "$state"
  ;;
*)
  echo "usage: $0 start|restart|pause|resume|stop" >&2
  exit 2
  ;;
esac
