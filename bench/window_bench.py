#!/usr/bin/python3
"""One round of the window benchmark for one program on a running X display.

Starts the program, puts "select * from t" into its SQL editor, clicks its run button and
measures the time from the click until the watched part of the window (result grid and
count) stops changing: the painted first screen with the count. Then clicks into the grid,
presses Ctrl+End and measures the same way. Prints one line:
    program=... open_s=... end_s=... idle_kib=... peak_kib=...
Usage: window_bench.py ours|base|peer|writers|checkpoints DB_FILE ALIAS_INI PROGRAM
(base: another build of this program, driven as ours is)
Screen changes are polled through XGetImage every few milliseconds; the end is the last change
followed by QUIET seconds without one.
"checkpoints" opens the result in our window while another program writes to a WAL file and
checkpoints it: prints until how long after the click the result's snapshot kept a checkpoint
from completing (held_s), and how many completed after that.
"writers" opens the result in our window while another program (the sqlite3 shell) inserts
into table w of the same file, one INSERT after another, each waiting up to a minute for the
lock, from before the click until the result has been shown for a while; then inserts that
will not wait at all. Prints how long the writers waited beyond an INSERT's own time
(measured before the window starts), while the result opened and while it was shown, and how
many were refused ("database is locked").
"""
import os
import subprocess
import sys
import statistics
import tempfile
import time

from Xlib import X, display

QUIET = 4.0
TIMEOUT = 120


def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True,
                          text=True).stdout


def window(name, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                             capture_output=True, text=True).stdout.split()
        for w in out:
            geo = xdo("getwindowgeometry", "--shell", w)
            vals = dict(line.split("=") for line in geo.split())
            if int(vals["WIDTH"]) > 100:
                return int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"])
        time.sleep(0.1)
    raise SystemExit("window %r did not show" % name)


def grab(root, regions):
    return b"".join(root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data
                    for x, y, w, h in regions)


def settle(root, regions, since, before, need):
    """Seconds from `since` to the last change of the regions before QUIET calm seconds.
    `before` holds each region's image from before `since`; the first `need` regions must
    each have changed (the grid and the count: a peer may show its count well after its
    first rows), and only calm after that counts (a busy window repaints nothing)."""
    last = list(before)
    changed = [False] * len(regions)
    last_change = since
    while True:
        now = time.monotonic()
        for i, r in enumerate(regions):
            img = grab(root, [r])
            if img != last[i]:
                last[i] = img
                changed[i] = True
                last_change = now
        if all(changed[:need]) and now - last_change > QUIET:
            return last_change - since
        if now - since > TIMEOUT:
            return float("nan")
        time.sleep(0.003)


def click(x, y):
    xdo("mousemove", str(x), str(y), "click", "1")


def rss(pid):
    vals = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            k, _, v = line.partition(":")
            vals[k] = v.split()[0] if v.split() else "0"
    return int(vals.get("VmRSS", 0)), int(vals.get("VmHWM", 0))


def insert(db, timeout_ms):
    """One INSERT by the sqlite3 shell: (start, seconds, refused)."""
    t0 = time.time()
    r = subprocess.run(["sqlite3", db, ".timeout %d" % timeout_ms, "insert into w values (1)"],
                       capture_output=True, text=True)
    return t0, time.time() - t0, r.returncode != 0 or "locked" in r.stderr


class ShellLoop:
    """Another program's statements in a shell loop of its own (a thread of this script would
    wait for the interpreter while the screen is polled); LOOP prints a line per turn."""

    LOOP = ""

    def __init__(self, db):
        self.out = tempfile.TemporaryFile(mode="w+")
        self.p = subprocess.Popen(["bash", "-c", self.LOOP, "loop", db], stdout=self.out)

    def lines(self):
        self.p.kill()
        self.p.wait()
        self.out.seek(0)
        return [line.split() for line in self.out]


class Writers(ShellLoop):
    """INSERTs one after another: start, wait, refused."""

    LOOP = r"""while :; do s=$(date +%s.%N)
      if sqlite3 "$1" ".timeout 60000" "insert into w values (1)" 2>/dev/null; then r=0; else r=1; fi
      echo "$s $(date +%s.%N) $r"; sleep 0.02; done"""

    def finish(self):
        return [(float(f[0]), float(f[1]) - float(f[0]), f[2] != "0")
                for f in self.lines() if len(f) == 3]


class Checkpoints(ShellLoop):
    """An INSERT and a full checkpoint (TRUNCATE, not waiting for readers), one pair after
    another: a reader's snapshot makes the checkpoint report busy."""

    LOOP = r"""while :; do s=$(date +%s.%N)
      o=$(sqlite3 "$1" ".timeout 0" "insert into w values (1)" "pragma wal_checkpoint(truncate)" 2>&1)
      echo "$s ${o%%|*}"; sleep 0.02; done"""

    def finish(self):
        return [(float(f[0]), f[1] != "0") for f in self.lines() if len(f) == 2]


def main():
    who, db, ini, prog = sys.argv[1:5]
    writers = checkpoints = None
    if who == "writers":
        base = statistics.median(insert(db, 60000)[1] for _ in range(10))
    dpy = display.Display()
    root = dpy.screen().root
    home = tempfile.mkdtemp(prefix="kl-wbench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config",
               XDG_DATA_HOME=home + "/data", KLDB_ALIASES=ini)
    if who in ("ours", "base", "writers", "checkpoints"):
        p = subprocess.Popen([prog], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window("^Warnung$")
        xdo("key", "Return")
        _, _, w, h = window("^KL SQL Zugriff$")
        # xdotool adds the frame's offset to a framed window's position once more: take the
        # client area's real place on the screen.
        wid = xdo("search", "--onlyvisible", "--name", "^KL SQL Zugriff$").split()[0]
        origin = dpy.create_resource_object("window", int(wid)).translate_coords(root, 0, 0)
        x, y = -origin.x, -origin.y
        time.sleep(0.5)
        click(x + w // 2, y + int(h * 0.25))  # the editor, above the button
        xdo("type", "--delay", "2", "select * from t")
        time.sleep(0.5)
        # The grid below the button, and the status bar.
        regions = [(x, y + int(h * 0.60), w, int(h * 0.33)), (x, y + h - 22, w, 22)]
        run = (x + w - 54, y + int(h * 0.565))  # OpenSQL
        cell = (x + 100, y + int(h * 0.66))
    else:
        p = subprocess.Popen([prog, db], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x, y, w, h = window("DB Browser for SQLite")
        time.sleep(1.0)
        # Offsets from the reported geometry in its default layout (1037 x 738): Execute SQL tab, editor, run button,
        # result grid and message pane.
        click(x + 428, y + 60)
        time.sleep(0.5)
        click(x + 266, y + 230)
        xdo("type", "--delay", "2", "select * from t")
        time.sleep(0.5)
        regions = [(x + 13, y + 332, 478, 180), (x + 13, y + 530, 478, 146)]
        run = None  # its "Execute all" key: a click on the tool button was missed at times
        cell = (x + 108, y + 367)
    time.sleep(1.0)
    idle, _ = rss(p.pid)
    before = [grab(root, [r]) for r in regions]
    if who == "writers":
        writers = Writers(db)
        time.sleep(0.5)
    if who == "checkpoints":
        checkpoints = Checkpoints(db)
        time.sleep(0.5)
    t0 = time.monotonic()
    t0_wall = time.time()
    if run:
        click(*run)
    else:
        xdo("key", "ctrl+Return")
    open_s = settle(root, regions, t0, before, len(regions))
    click(*cell)
    time.sleep(QUIET)
    before = [grab(root, [r]) for r in regions]
    t0 = time.monotonic()
    xdo("key", "ctrl+End")
    end_s = settle(root, regions, t0, before, 1)
    _, peak = rss(p.pid)
    subprocess.run(["import", "-window", "root", os.environ.get("KL_WBENCH_SHOT", "/dev/null")],
                   capture_output=True)
    if writers:
        runs = writers.finish()
        impatient = [insert(db, 0) for _ in range(10)]
    if checkpoints:
        tries = checkpoints.finish()
    p.kill()
    p.wait()
    subprocess.run(["rm", "-rf", home])
    if checkpoints:
        # How long after the click the last checkpoint was kept from completing.
        busy = [s for s, b in tries if b and s >= t0_wall]
        after = [b for s, b in tries if busy and s > max(busy)]
        print("program=checkpoints open_s=%.3f tries=%d busy=%d held_s=%.2f complete_after=%d"
              % (open_s, len(tries), len(busy), (max(busy) - t0_wall) if busy else 0.0,
                 sum(1 for b in after if not b)))
        return
    if writers:
        # settle() puts the end QUIET seconds before it returns: the result was shown then.
        shown = t0_wall + open_s
        opening = [w for s, w, _ in runs if t0_wall - w < s < shown] or [0.0]
        showing = [w for s, w, _ in runs if s >= shown] or [0.0]
        print("program=writers open_s=%.3f insert_ms=%.0f opening_n=%d opening_wait_max_ms=%.0f "
              "shown_n=%d shown_wait_max_ms=%.0f refused_waiting=%d refused_impatient_after=%d"
              % (open_s, base * 1000, len(opening), max(0, max(opening) - base) * 1000,
                 len(showing), max(0, max(showing) - base) * 1000,
                 sum(1 for _, _, r in runs if r), sum(1 for _, _, r in impatient if r)))
        return
    print("program=%s open_s=%.3f end_s=%.3f idle_kib=%d peak_kib=%d"
          % (who, open_s, end_s, idle, peak))


if __name__ == "__main__":
    main()
