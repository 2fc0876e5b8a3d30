#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  1. the release build with all test programs (GUI ones on Qt's offscreen platform),
#     against real SQLite files and private PostgreSQL and MariaDB servers on loopback, also
#     through their ODBC drivers, a private PostgreSQL primary with a streaming standby and a
#     private three-node MariaDB Galera cluster (its tests skip when it does not come up);
#  2. the non-GUI test programs again under AddressSanitizer and UndefinedBehaviorSanitizer;
#  3. the Debian package: built, installed with apt-get, started, removed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKL_GUI=OFF -DKL_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"

trap 'scripts/pg-test-cluster.sh stop; scripts/pg-test-pair.sh stop; scripts/mariadb-test-server.sh stop; scripts/galera-test-cluster.sh stop' EXIT
eval "$(scripts/pg-test-cluster.sh start)"
eval "$(scripts/pg-test-pair.sh start)"
eval "$(scripts/mariadb-test-server.sh start)"
# The cluster takes about ten seconds; one that is not up within a minute is left out.
if galera=$(timeout 60 scripts/galera-test-cluster.sh start); then
  eval "$galera"
else
  echo "Galera cluster did not come up: its tests are skipped" >&2
  scripts/galera-test-cluster.sh stop || true
fi

ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 300
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 300
deb=$(scripts/package.sh build/release)
scripts/check-package.sh "$deb"
echo "All tests passed."
