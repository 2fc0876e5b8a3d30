#!/usr/bin/env bash
# A private PostgreSQL primary with a streaming standby for the failover tests, both on
# 127.0.0.1 and free ports, and pgpool-II (when installed) in front of them balancing reads.
#   eval "$(scripts/pg-test-pair.sh start)"   starts both and prints the variables the tests read
#   scripts/pg-test-pair.sh stop-primary      stops the primary (the outage)
#   scripts/pg-test-pair.sh promote           promotes the standby to primary
#   scripts/pg-test-pair.sh reset             a fresh pair on the same ports and password
#   scripts/pg-test-pair.sh stop              stops both and removes their folder
# The folder and the ports are remembered in build/pg-test-pair.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
state="$top/build/pg-test-pair"
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
pgpool=/usr/sbin/pgpool
[ -x "$bindir/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  echo "$port"
}

server() { # folder port
  as_owner "$bindir/pg_ctl" -D "$1" -l "$1.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $2 -k $dir -c fsync=off" start >/dev/null
}

# Primary and standby from nothing, in $dir on $primary and $standby.
build_pair() {
  as_owner "$bindir/initdb" -D "$dir/primary" -U kladmin --auth=scram-sha-256 \
    --pwfile="$dir/pw" -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  server "$dir/primary" "$primary"
  as_owner env PGPASSFILE="$dir/pgpass" "$bindir/pg_basebackup" -h 127.0.0.1 -p "$primary" \
    -U kladmin -D "$dir/standby" -R -X stream >"$dir/basebackup.log" 2>&1
  server "$dir/standby" "$standby"
}

# pgpool-II on $pool, sending writes to the primary and reads to the standby.
start_pool() {
  [ -x "$pgpool" ] || return 0
  mkdir -p "$dir/pool"
  cat > "$dir/pool/pgpool.conf" <<CONF
backend_clustering_mode = 'streaming_replication'
listen_addresses = '127.0.0.1'
port = $pool
unix_socket_directories = '$dir/pool'
pcp_listen_addresses = ''
pcp_socket_dir = '$dir/pool'
backend_hostname0 = '127.0.0.1'
backend_port0 = $primary
backend_weight0 = 0
backend_flag0 = 'DISALLOW_TO_FAILOVER'
backend_hostname1 = '127.0.0.1'
backend_port1 = $standby
backend_weight1 = 1
backend_flag1 = 'DISALLOW_TO_FAILOVER'
load_balance_mode = on
sr_check_period = 0
sr_check_user = 'kladmin'
sr_check_password = ''
health_check_period = 0
enable_pool_hba = off
pool_passwd = '$dir/pool/pool_passwd'
pid_file_name = '$dir/pool/pgpool.pid'
logdir = '$dir/pool'
num_init_children = 4
max_pool = 1
CONF
  printf 'kladmin:TEXT%s\n' "$(cat "$dir/pw")" > "$dir/pool/pool_passwd"
  chmod 600 "$dir/pool/pool_passwd"
  : > "$dir/pool/pcp.conf"
  "$pgpool" -n -f "$dir/pool/pgpool.conf" -F "$dir/pool/pcp.conf" -k "$dir/pool/key" \
    >"$dir/pool/pgpool.log" 2>&1 </dev/null &
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$pool") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "pgpool did not start" >&2
  return 1
}

stop_pool() {
  [ -f "$dir/pool/pgpool.pid" ] || return 0
  "$pgpool" -f "$dir/pool/pgpool.conf" -F "$dir/pool/pcp.conf" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$dir/pool"
}

stop_server() {
  as_owner "$bindir/pg_ctl" -D "$1" -w -m fast stop >/dev/null 2>&1 || true
}

case "${1:-}" in
start)
  mkdir -p "$top/build"
  dir=$(mktemp -d /tmp/kl-pgpair.XXXXXX)
  chmod 755 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
  primary=$(free_port)
  standby=$(free_port)
  [ "$standby" != "$primary" ] || standby=$((primary + 1))
  pool=$(free_port)
  [ "$pool" != "$primary" ] && [ "$pool" != "$standby" ] || pool=$((standby + 1))
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  printf '%s\n' "$password" > "$dir/pw"
  printf '127.0.0.1:*:*:kladmin:%s\n' "$password" > "$dir/pgpass"
  chmod 600 "$dir/pgpass"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir/pw" "$dir/pgpass"
  echo "$dir $primary $standby $pool" > "$state"
  build_pair
  start_pool
  echo "export KL_TEST_PGPAIR_PRIMARY=$primary"
  echo "export KL_TEST_PGPAIR_STANDBY=$standby"
  if [ -x "$pgpool" ]; then echo "export KL_TEST_PGPOOL_PORT=$pool"; fi
  echo "export KL_TEST_PGPAIR_PASSWORD='$password'"
  echo "export KL_TEST_PGPAIR_CTL='$top/scripts/pg-test-pair.sh'"
  ;;
stop-primary)
  read -r dir primary standby pool < "$state"
  stop_server "$dir/primary"
  ;;
promote)
  read -r dir primary standby pool < "$state"
  as_owner "$bindir/pg_ctl" -D "$dir/standby" -w promote >/dev/null
  ;;
reset)
  read -r dir primary standby pool < "$state"
  stop_pool
  stop_server "$dir/standby"
  stop_server "$dir/primary"
  rm -rf "$dir/primary" "$dir/standby"
  build_pair
  start_pool
  ;;
stop)
  [ -f "$state" ] || exit 0
  read -r dir primary standby pool < "$state"
  stop_pool
  stop_server "$dir/standby"
  stop_server "$dir/primary"
  rm -rf "$dir" "$state"
  ;;
*)
  echo "usage: $0 start|stop-primary|promote|reset|stop" >&2
  exit 2
  ;;
esac
