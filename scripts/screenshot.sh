#!/usr/bin/env bash
# Starts the real program under Xvfb and saves a PNG of the screen with the window and its
# start-up warning.   scripts/screenshot.sh [out.png] [program]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}
prog=${2:-build/release/app/klsqlzugriff}
[ -x "$prog" ] || { echo "build first: $prog not found" >&2; exit 1; }
command -v import >/dev/null || { echo "needs imagemagick (scripts/setup.sh --tests)" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 800x700x24" bash -c '
    "$1" & pid=$!
    sleep 3
    import -window root "$2"
    kill $pid' _ "$(realpath "$prog")" "$(realpath -m "$out")"
echo "saved $out"
