#!/usr/bin/env bash
# Starts the real program under Xvfb with a window manager and saves two PNGs: the window with
# its start-up warning, and the SQL editor holding a coloured SQL text with a selection.
#   scripts/screenshot.sh [out-dir] [program]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
prog=${2:-build/release/app/klsqlzugriff}
[ -x "$prog" ] || { echo "build first: $prog not found" >&2; exit 1; }
for tool in import xdotool twm; do
  command -v $tool >/dev/null || { echo "needs $tool (scripts/setup.sh --tests)" >&2; exit 1; }
done

mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 800x700x24" bash -c '
    set -e
    twm >/dev/null 2>&1 & wm=$!
    sleep 0.5
    # Without an X core font set for the locale, twm runs in the C locale on the built-in font.
    kill -0 $wm 2>/dev/null || { LC_ALL=C twm >/dev/null 2>&1 & wm=$!; }
    "$1" & pid=$!
    trap "kill $pid $wm 2>/dev/null || true" EXIT
    find() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
    for i in $(seq 50); do [ -n "$(find "^Warnung$")" ] && break; sleep 0.2; done
    sleep 1
    import -window root "$2/screenshot.png"
    xdotool windowfocus --sync "$(find "^Warnung$")" key Return
    sleep 0.5
    main=$(find "^KL SQL Zugriff$")
    eval "$(xdotool getwindowgeometry --shell "$main")"
    xdotool mousemove $((X + 200)) $((Y + 150)) click 1
    while IFS= read -r line; do
      xdotool type --delay 12 "$line"
      xdotool key Return
    done <<"SQL"
select name, "from A and B" as label, @ as marker
from kunden k inner join orte o on o.id = k.ort_id
where k.land_id in (1, 2) and k.plz between 10000 and 19999 or k.name is null
order by name
SQL
    xdotool key BackSpace
    xdotool key ctrl+Home Down Right Right Right Right Right shift+End
    sleep 0.5
    import -window root -crop "$((WIDTH + 24))x$((HEIGHT + 64))+$((X - 12))+$((Y - 52))" +repage \
      "$2/editor.png"
    ' _ "$(realpath "$prog")" "$(realpath -m "$out")"
echo "saved $out/screenshot.png and $out/editor.png"
