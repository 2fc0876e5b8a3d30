#!/usr/bin/env bash
# A private three-node MariaDB Galera cluster for the multi-primary tests on loopback, node N
# taking clients on 127.0.0.N (so a client can tell the nodes apart by host), every node with
# free ports of its own (client, group communication, IST, rsync SST), its own data folder and
# socket, and a test user with a random password.
#   eval "$(scripts/galera-test-cluster.sh start)"  starts it and prints the variables the tests read
#   scripts/galera-test-cluster.sh isolate N       cuts node N off the others (it stays up, non-primary)
#   scripts/galera-test-cluster.sh rejoin N        ends the isolation, or restarts a killed node
#   scripts/galera-test-cluster.sh kill N          SIGKILLs node N (its open transactions are lost)
#   scripts/galera-test-cluster.sh heal            all three nodes up, joined and synced again
#   scripts/galera-test-cluster.sh stop            stops every node and removes the folder
# The folder is remembered in build/galera-test-cluster; the ports in the folder's "ports".
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
state="$top/build/galera-test-cluster"
command -v mariadbd >/dev/null || PATH="$PATH:/usr/sbin"
command -v mariadbd >/dev/null || { echo "MariaDB server not found" >&2; exit 1; }
provider=/usr/lib/galera/libgalera_smm.so
[ -f "$provider" ] || { echo "Galera provider not found (galera-4)" >&2; exit 1; }
command -v rsync >/dev/null || { echo "rsync not found" >&2; exit 1; }

user_opt=()
[ "$(id -u)" -eq 0 ] && user_opt=(--user=mysql)

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    grep -qx "$port" "$dir/ports.taken" 2>/dev/null && continue
    for a in 1 2 3; do (exec 3<>"/dev/tcp/127.0.0.$a/$port") 2>/dev/null && continue 2; done
    break
  done
  echo "$port"
}

# Node N's ports: client, gcomm, ist, sst.
ports_of() { sed -n "${1}p" "$dir/ports"; }

sql() { # node statement
  mariadb --no-defaults -uroot -S "$dir/n$1/sock" -N -B -e "$2"
}

launch() { # node [--wsrep-new-cluster]
  local n=$1 client gcomm ist sst peers="" i
  read -r client gcomm ist sst < <(ports_of "$n")
  for i in 1 2 3; do
    peers+="${peers:+,}127.0.0.1:$(ports_of "$i" | cut -d' ' -f2)"
  done
  rm -f "$dir/n$n/sock" "$dir/n$n/pid"
  # Short suspect/inactive timeouts so a killed or isolated node is left within seconds.
  mariadbd --no-defaults "${user_opt[@]}" --datadir="$dir/n$n/data" --socket="$dir/n$n/sock" \
    --pid-file="$dir/n$n/pid" --log-error="$dir/n$n/server.log" --bind-address="127.0.0.$n" \
    --port="$client" --skip-name-resolve --innodb-buffer-pool-size=32M \
    --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=0 --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_unicode_ci --binlog-format=ROW --default-storage-engine=InnoDB \
    --innodb-autoinc-lock-mode=2 --wsrep-on=ON --wsrep-provider="$provider" \
    --wsrep-cluster-name=kl-test --wsrep-cluster-address="gcomm://$peers" \
    --wsrep-node-name="n$n" --wsrep-node-address=127.0.0.1 \
    --wsrep-node-incoming-address="127.0.0.$n:$client" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$sst" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$gcomm;ist.recv_addr=127.0.0.1:$ist;evs.suspect_timeout=PT2S;evs.inactive_timeout=PT3S;evs.install_timeout=PT2S;evs.keepalive_period=PT0.5S;gcache.size=16M" \
    "${@:2}" >/dev/null 2>&1 &
}

# Until node N is synced (a joiner first receives its state), within 60 s.
wait_synced() {
  local n=$1
  for _ in $(seq 1 600); do
    if [ -S "$dir/n$n/sock" ] &&
       [ "$(sql "$n" "select variable_value from information_schema.global_status where variable_name='wsrep_local_state_comment'" 2>/dev/null)" = Synced ]; then
      return 0
    fi
    sleep 0.1
  done
  echo "Galera node $n did not come up; see $dir/n$n/server.log" >&2
  return 1
}

# Until node N sees a cluster of the given size (the others noticed a node gone or back).
wait_size() { # node size
  for _ in $(seq 1 300); do
    [ "$(sql "$1" "select variable_value from information_schema.global_status where variable_name='wsrep_cluster_size'" 2>/dev/null)" = "$2" ] && return 0
    sleep 0.1
  done
  echo "Galera node $1 does not see $2 nodes" >&2
  return 1
}

halt() { # node
  local pid
  [ -s "$dir/n$1/pid" ] || return 0
  pid=$(cat "$dir/n$1/pid")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

others() { local i; for i in 1 2 3; do [ "$i" = "$1" ] || echo "$i"; done; }

load() { read -r dir < "$state"; }

case "${1:-}" in
start)
  mkdir -p "$top/build"
  dir=$(mktemp -d /tmp/kl-galera.XXXXXX)
  chmod 711 "$dir"
  : > "$dir/ports"
  for n in 1 2 3; do
    line=""
    for _ in 1 2 3 4; do
      p=$(free_port)
      line+="${line:+ }$p"
      echo "$p" >> "$dir/ports.taken"
    done
    echo "$line" >> "$dir/ports"
  done
  rm -f "$dir/ports.taken"
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  for n in 1 2 3; do
    mkdir -p "$dir/n$n/data"
    if [ "$(id -u)" -eq 0 ]; then chown -R mysql "$dir/n$n"; fi
  done
  echo "$dir" > "$state"
  mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/n1/data" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1
  launch 1 --wsrep-new-cluster
  wait_synced 1
  sql 1 "CREATE DATABASE IF NOT EXISTS kl CHARACTER SET utf8mb4;
         CREATE OR REPLACE USER 'kltest'@'127.0.0.%' IDENTIFIED BY '$password';
         GRANT ALL ON *.* TO 'kltest'@'127.0.0.%' WITH GRANT OPTION;"
  # The joiners receive node 1's state by rsync, one after the other (a donor serves one).
  launch 2
  wait_synced 2
  launch 3
  wait_synced 3
  servers=""
  for n in 1 2 3; do servers+="${servers:+,}127.0.0.$n:$(ports_of "$n" | cut -d' ' -f1)"; done
  cat > "$dir/odbc.ini" <<INI
[kl-galera-test]
Driver = MariaDB Unicode
Server = 127.0.0.2
Port = $(ports_of 2 | cut -d' ' -f1)
Database = kl
User = kltest
Password = $password
INI
  chmod 600 "$dir/odbc.ini"
  echo "export KL_TEST_GALERA_ODBCINI='$dir/odbc.ini'"
  echo "export KL_TEST_GALERA_CONNECTION='Driver={MariaDB Unicode};Server=$servers;Database=kl'"
  for n in 1 2 3; do echo "export KL_TEST_GALERA_PORT$n=$(ports_of "$n" | cut -d' ' -f1)"; done
  echo "export KL_TEST_GALERA_USER=kltest"
  echo "export KL_TEST_GALERA_PASSWORD='$password'"
  echo "export KL_TEST_GALERA_CTL='$top/scripts/galera-test-cluster.sh'"
  ;;
isolate)
  load
  sql "$2" "SET GLOBAL wsrep_provider_options='gmcast.isolate=1'"
  for o in $(others "$2"); do wait_size "$o" 2; done
  wait_size "$2" 1
  ;;
rejoin)
  load
  if [ -S "$dir/n$2/sock" ] && sql "$2" "select 1" >/dev/null 2>&1; then
    sql "$2" "SET GLOBAL wsrep_provider_options='gmcast.isolate=0'"
  else
    launch "$2"
  fi
  wait_synced "$2"
  for o in $(others "$2"); do wait_size "$o" 3; done
  ;;
kill)
  load
  kill -9 "$(cat "$dir/n$2/pid")"
  for o in $(others "$2"); do wait_size "$o" 2; done
  ;;
heal)
  load
  for n in 1 2 3; do
    if ! sql "$n" "select 1" >/dev/null 2>&1; then
      launch "$n"
    elif [ "$(sql "$n" "select variable_value from information_schema.global_status where variable_name='wsrep_cluster_status'")" != Primary ]; then
      sql "$n" "SET GLOBAL wsrep_provider_options='gmcast.isolate=0'"
    fi
  done
  for n in 1 2 3; do wait_synced "$n"; wait_size "$n" 3; done
  ;;
stop)
  [ -f "$state" ] || exit 0
  load
  for n in 3 2 1; do halt "$n"; done
  rm -rf "$dir" "$state"
  ;;
*)
  echo "usage: $0 start|isolate N|rejoin N|kill N|heal|stop" >&2
  exit 2
  ;;
esac
