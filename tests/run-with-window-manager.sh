#!/usr/bin/env bash
# Runs a command on a private virtual display managed by a real window manager (twm, or $KL_TEST_WM), which
# frames, places and focuses windows as a desktop does; stops both afterwards. Exits 77
# (skipped) when Xvfb or twm is missing.
set -u
wm_name=${KL_TEST_WM:-twm} # or openbox
for tool in Xvfb "$wm_name"; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
tmp=$(mktemp -d)
# -displayfd: the server picks a free display number and reports it.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start:"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
"$wm_name" >"$tmp/wm.log" 2>&1 &
wm=$!
sleep 1
# twm needs an X core font set for the locale's title bars (fonts-urw-base35 has one); in the C
# locale it takes the server's built-in "fixed".
if ! kill -0 "$wm" 2>/dev/null && [ "$wm_name" = twm ]; then
  LC_ALL=C twm >>"$tmp/wm.log" 2>&1 &
  wm=$!
  sleep 1
fi
kill -0 "$wm" 2>/dev/null || { echo "$wm_name did not start:"; cat "$tmp/wm.log"; exit 1; }
QT_QPA_PLATFORM=xcb KL_WINDOW_MANAGER="$wm_name" "$@"
