#!/usr/bin/env bash
# The real window against sqlitebrowser on the same SQLite file, under Xvfb with a window
# manager: from the click that runs "select * from t" to the painted first screen with the
# count, then Ctrl+End in the grid, and peak resident memory. Rounds alternate the order.
#   bench/run-window-bench.sh [rows...]      (default 1000000 10000000; 5 columns; ROUNDS=5;
#   MODES="wal delete": the files' journal modes, WAL and the default rollback journal)
# BASELINE=path/to/klsqlzugriff compares with that build of the program instead of the peer.
# sqlitebrowser and the X tools are installed here only; the product does not depend on them.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-5}
modes=${MODES:-wal delete}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000000 10000000)
need=()
for p in sqlitebrowser python3-xlib xdotool openbox xvfb imagemagick sqlite3; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
[ ${#need[@]} -eq 0 ] || { apt-get update -qq; apt-get install -y -qq --no-install-recommends "${need[@]}"; }
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target klsqlzugriff >/dev/null

work=$(mktemp -d)
# A display nobody else uses: a busy one would put these windows on someone else's screen.
n=$((50 + RANDOM % 40))
while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
disp=:$n
Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$work/xvfb.log" 2>&1 &
xvfb=$!
sleep 1
kill -0 $xvfb 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=$disp openbox </dev/null >"$work/wm.log" 2>&1 &
wm=$!
trap 'kill $wm $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=$disp

for mode in $modes; do
for rows in "${sizes[@]}"; do
  db="$work/t$rows-$mode.sqlite"
  sqlite3 "$db" "create table t (a integer, b real, c varchar(20), d varchar(50), e integer);
    with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
    insert into t select i, i * 0.5, substr(printf('%020d', i), 1, 20), printf('%050d', i * 7),
    i % 1000 from n; create table w (x integer); pragma journal_mode=$mode;" >/dev/null
  printf '[DBKL]\nDRIVER=SQLITE\nDATABASE=%s\n' "$db" > "$work/alias.ini"
  : > "$work/r$rows-$mode"
  for r in $(seq "$rounds"); do
    other=peer; [ -n "${BASELINE:-}" ] && other=base
    order=(ours $other); [ $((r % 2)) -eq 0 ] && order=($other ours)
    for who in "${order[@]}"; do
      prog=$PWD/build/release/app/klsqlzugriff; [ "$who" = peer ] && prog=sqlitebrowser
      [ "$who" = base ] && prog=$(realpath "$BASELINE")
      /usr/bin/python3 bench/window_bench.py "$who" "$db" "$work/alias.ini" "$prog" \
        | tee -a "$work/r$rows-$mode"
    done
  done
  /usr/bin/python3 - "$work/r$rows-$mode" "$rows" "$mode" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    kv = dict(f.split("=") for f in line.split())
    rows.setdefault(kv["program"], []).append(kv)
def col(p, k): return [float(x[k]) for x in rows.get(p, [])]
print("\n%s rows x 5 columns, journal mode %s, %d rounds"
      % (sys.argv[2], sys.argv[3], len(rows.get("ours", []))))
print("%-6s %-26s %-26s %s" % ("", "click->screen+count s", "Ctrl+End s", "peak-idle MiB"))
for p in ("ours", "base", "peer"):
    o, e = col(p, "open_s"), col(p, "end_s")
    m = [(h - i) / 1024 for h, i in zip(col(p, "peak_kib"), col(p, "idle_kib"))]
    if o:
        print("%-6s min %.3f med %.3f       min %.3f med %.3f       max %.0f"
              % (p, min(o), statistics.median(o), min(e), statistics.median(e), max(m)))
for other in ("peer", "base"):
    if not (rows.get("ours") and rows.get(other)): continue
    for key, what in (("open_s", "click->screen"), ("end_s", "Ctrl+End")):
        r = [a / b for a, b in zip(col("ours", key), col(other, key)) if b > 0]
        print("ratio ours/%s %s: min %.2f median %.2f max %.2f"
              % (other, what, min(r), statistics.median(r), max(r)))
PY
  # Writers beside our window: a rollback-journal file is where a reader could block them.
  if [ "$mode" != wal ]; then
    /usr/bin/python3 bench/window_bench.py writers "$db" "$work/alias.ini" \
      "$PWD/build/release/app/klsqlzugriff"
  fi
  # A WAL file's readers never block writers, but a held snapshot stops every checkpoint.
  if [ "$mode" = wal ]; then
    /usr/bin/python3 bench/window_bench.py checkpoints "$db" "$work/alias.ini" \
      "$PWD/build/release/app/klsqlzugriff"
  fi
  rm -f "$db"
done
done
