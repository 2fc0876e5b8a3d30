#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Idempotent.
#   scripts/setup.sh          program only
#   scripts/setup.sh --tests  program, tests, benchmarks, the private PostgreSQL and MariaDB
#                             servers, pgpool-II, a Galera cluster, the ODBC drivers tested
#                             against, Xvfb, the accessibility bus the grid is walked over
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config
          qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
          libsqlite3-dev libpq-dev unixodbc-dev fonts-dejavu-core xvfb xauth dpkg-dev file)
if [ "${1:-}" = "--tests" ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev sqlite3 postgresql-15
             postgresql-client-15 pgpool2 imagemagick time
             desktop-file-utils appstream x11-utils twm xdotool
             fonts-liberation fonts-urw-base35 fonts-wqy-microhei fonts-symbola
             odbc-postgresql libsqliteodbc odbc-mariadb mariadb-server mariadb-client
             galera-4 rsync
             dbus-daemon at-spi2-core python3-pyatspi locales)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The tests run a pgpool of their own on loopback; the package's system-wide one is not wanted.
if [[ " ${missing[*]} " == *" pgpool2 "* ]] && [ -d /run/systemd/system ]; then
  $sudo systemctl disable --now pgpool2.service >/dev/null 2>&1 || true
fi
