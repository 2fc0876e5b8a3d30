#!/usr/bin/env bash
# Installs the Debian package on this machine with apt-get, checks what a desktop and a user
# get from it, starts the installed program under a virtual display, and removes the package.
#   scripts/check-package.sh build/package/klsqlzugriff_<version>_<arch>.deb
set -euo pipefail
deb=$(realpath "$1")
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() { echo "package check: $*" >&2; exit 1; }

# Never replace a copy someone installed on purpose.
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
  fail "$name is installed on this machine already; remove it first: apt-get remove $name"
fi
tmp=$(mktemp -d)
cleanup() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq "$name" >/dev/null 2>&1 || true
  [ -z "${pid:-}" ] || kill "$pid" 2>/dev/null || true
  [ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null

# Every library the program loads comes from a package it depends on.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
program=$(command -v "$name") || fail "$name is not on PATH"
[ "$program" = "/usr/bin/$name" ] || fail "$name runs $program, not the packaged /usr/bin/$name"
declare -A paths
for lib in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
  paths[$lib]=$(ldd "$program" | awk -v l="$lib" '$1 == l { print $3 }')
  [ -n "${paths[$lib]}" ] || fail "$lib not found"
done
# One query for all (dpkg -S is slow); libraries may be listed under /lib or /usr/lib.
owners=$(dpkg -S "${paths[@]}" $(printf '/usr%s ' "${paths[@]}") qtbase_de.qm 2>/dev/null || true)
owner_of() { awk -F': ' -v p="$1" '$2 == p || $2 == "/usr" p { sub(/:.*/, "", $1); print $1; exit }' <<<"$owners"; }
for lib in "${!paths[@]}"; do
  owner=$(owner_of "${paths[$lib]}")
  grep -qx "${owner:-?}" <<<"$depends" || fail "$lib (${owner:-no package}) is missing from Depends"
done
qm=$(awk -F': ' '$2 ~ /\/qt6\/translations\/qtbase_de\.qm$/ { print $2; exit }' <<<"$owners")
[ -n "$qm" ] && grep -qx "$(owner_of "$qm")" <<<"$depends" || fail "qtbase_de.qm: its package is missing from Depends"

# What a desktop reads: the entry, its command and icon, and the AppStream data.
# The component id is reverse-DNS; the desktop file is named after it. Any warning fails.
id=de.kl.sqlzugriff
desktop=/usr/share/applications/$id.desktop
desktop-file-validate "$desktop"
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" >/dev/null
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ "$(command -v "$exec_cmd")" = "$program" ] || fail "Exec=$exec_cmd does not start $program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 22 24 32 48 64 128 256; do
  png=/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "Icon=$icon: $png missing"
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  [ $(((w0 << 24) + (w1 << 16) + (w2 << 8) + w3)) -eq "$size" ] &&
    [ $(((h0 << 24) + (h1 << 16) + (h2 << 8) + h3)) -eq "$size" ] || fail "$png is not ${size}x${size}"
done

# The terminal options answer without any display.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$name" --version)" = \
  "KL SQL Zugriff $version (unsoportet beta)" ] || fail "--version does not name $version"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$name" --help | grep -q '^Aufruf: ' ||
  fail "--help gives no usage"

# The installed program comes up on a virtual display: its window, with its icon, and the
# start-up warning are on the screen, and it has the German Qt texts loaded. Then it is stopped.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$tmp/display")
mkdir -m 700 "$tmp/run"
HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run \
  QT_QPA_PLATFORM=xcb "$program" 2>"$tmp/stderr" &
pid=$!
main= warning=
for _ in $(seq 100); do
  windows=$(xwininfo -root -tree)
  main=$(awk '/"KL SQL Zugriff": \("/ { print $1; exit }' <<<"$windows")
  warning=$(awk '/"Warnung": \("/ { print $1; exit }' <<<"$windows")
  [ -n "$main" ] && [ -n "$warning" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.2
done
kill -0 $pid 2>/dev/null || { cat "$tmp/stderr" >&2; fail "the installed program ended by itself"; }
maps=$(cat /proc/$pid/maps)
window_icon=$(xprop -id "${main:-0}" _NET_WM_ICON 2>/dev/null | head -c 40 || true)
kill $pid
wait $pid 2>/dev/null || true
pid=
[ -n "$main" ] || fail "no main window came up"
[ -n "$warning" ] || fail "no start-up warning came up"
[[ $window_icon == "_NET_WM_ICON(CARDINAL) ="* ]] || fail "the window has no icon"
grep -q '/qtbase_de\.qm$' <<<"$maps" || fail "the German Qt texts were not loaded"
echo "package check passed: $name $version"
