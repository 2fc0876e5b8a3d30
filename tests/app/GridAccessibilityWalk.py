#!/usr/bin/python3
"""The result grid as a screen reader sees it in the real window, over AT-SPI: the program is
started on a display with a window manager and its own accessibility bus, driven through its
accessible objects (and keys), and the grid of a result of 5,000,010 rows is walked to row
5,000,000.
Usage (inside dbus-run-session and run-with-window-manager.sh):
  GridAccessibilityWalk.py PROGRAM
Exits 77 when the accessibility tools are not installed."""
import os
import signal
import subprocess
import sys
import tempfile
import time

try:
    import pyatspi
    from gi.repository import GLib
except ImportError:
    print("python3-pyatspi is not installed: skipped")
    sys.exit(77)

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
if not os.path.exists(LAUNCHER):
    print("at-spi2-core is not installed: skipped")
    sys.exit(77)

ROWS = 5_000_010
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def wait_for(probe, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    sys.exit("timed out waiting for " + what)


def find(node, test, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if test(node):
            return node
        for i in range(node.childCount):
            if node.getRole() == pyatspi.ROLE_TABLE:
                break  # millions of cells: nothing else is inside
            hit = find(node.getChildAtIndex(i), test, depth + 1)
            if hit:
                return hit
    except Exception:
        return None
    return None


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "KL SQL Zugriff":
            return a
    return None


def by(role, name=None):
    return lambda n: n.getRole() == role and (name is None or n.name == name)


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def click(acc):
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                    str(box.y + box.height // 2), "click", "1"], check=True)


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="kl-atspi-")
    db = os.path.join(work, "rows.sqlite")
    subprocess.run(["sqlite3", db,
                    "create table t (id integer primary key, name text); "
                    "with recursive n(i) as (select 1 union all select i + 1 from n "
                    f"where i < {ROWS}) insert into t select i, 'Name ' || i from n;"],
                   check=True)
    ini = os.path.join(work, "aliases.ini")
    with open(ini, "w") as f:
        f.write(f"[DBKL]\nDRIVER=SQLITE\nDATABASE={db}\n")
    # In a process group of its own: the bus's daemon and registry go with the launcher.
    bus = subprocess.Popen([LAUNCHER, "--launch-immediately"], start_new_session=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    env = dict(os.environ, KLDB_ALIASES=ini, HOME=work, XDG_CONFIG_HOME=work + "/config",
               XDG_DATA_HOME=work + "/data", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    prog = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        a = wait_for(app, 20, "the program on the accessibility bus")
        ok = wait_for(lambda: find(a, by(pyatspi.ROLE_PUSH_BUTTON, "OK")), 20,
                      "the start-up warning")
        ok.queryAction().doAction(0)
        wait_for(lambda: not find(a, by(pyatspi.ROLE_PUSH_BUTTON, "OK")), 10,
                 "the warning to close")
        time.sleep(0.5)
        editor = wait_for(lambda: find(a, by(pyatspi.ROLE_TEXT)), 10, "the editor")
        click(editor)
        time.sleep(0.3)
        subprocess.run(["xdotool", "type", "--delay", "5", "select * from t"], check=True)
        wait_for(lambda: editor.queryText().getText(0, -1).strip() == "select * from t", 10,
                 "the statement in the editor")
        find(a, by(pyatspi.ROLE_PUSH_BUTTON, "OpenSQL")).queryAction().doAction(0)
        table = wait_for(lambda: find(a, by(pyatspi.ROLE_TABLE)), 10, "the grid")
        t = table.queryTable()
        try:
            wait_for(lambda: t.nRows == ROWS, 30, "the result in the grid")
        except SystemExit:
            print("rows shown to assistive technology:", t.nRows)
            raise

        check(t.nRows == ROWS and t.nColumns == 2, f"rows {t.nRows}, columns {t.nColumns}")
        check([t.getColumnDescription(c) for c in range(2)] == ["id", "name"], "titles")
        check(table.childCount == (ROWS + 1) * 3, "children: titles, row numbers, cells")
        for row in (0, 4_999_999, 5_000_000, ROWS - 1):
            cells = [t.getAccessibleAt(row, c) for c in range(2)]
            check([c.name for c in cells] == [str(row + 1), f"Name {row + 1}"],
                  f"row {row}: {[c.name for c in cells]}")
            check(t.getRowDescription(row) == str(row + 1), f"row {row}: its number")
            index = t.getIndexAt(row, 1)
            check(t.getRowAtIndex(index) == row and t.getColumnAtIndex(index) == 1,
                  f"row {row}: index {index} leads back")
            check(cells[1].getRole() == pyatspi.ROLE_TABLE_CELL, f"row {row}: a cell")
            showing = cells[1].getState().contains(pyatspi.STATE_SHOWING)
            check(showing == (row == 0), f"row {row}: showing {showing}")

        # The current cell as the user moves it, far down too, and each move announced as
        # that cell gaining the focus.
        announced = []

        def on_focus(event):
            if event.detail1 and event.source.getRole() == pyatspi.ROLE_TABLE_CELL:
                announced.append(event.source.name)

        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")

        def pump(seconds):
            end = time.monotonic() + seconds
            context = GLib.MainContext.default()
            while time.monotonic() < end:
                while context.iteration(False):
                    pass
                time.sleep(0.02)

        click(t.getAccessibleAt(1, 0))
        pump(0.3)
        key("Down", "Down")
        pump(0.5)
        check(t.getAccessibleAt(3, 0).getState().contains(pyatspi.STATE_FOCUSED),
              "two rows down: row 3 has the focus")
        key("ctrl+End")
        pump(0.5)
        last = t.getAccessibleAt(ROWS - 1, 1)
        check(last.getState().contains(pyatspi.STATE_FOCUSED)
              and last.getState().contains(pyatspi.STATE_SHOWING), "Ctrl+End: the last cell")
        check(announced[-4:] == ["2", "3", "4", f"Name {ROWS}"], f"announced {announced}")
        key("shift+Up", "shift+Up")
        time.sleep(0.3)
        check(t.nSelectedRows == 0 and
              all(t.isSelected(r, 1) for r in (ROWS - 3, ROWS - 2, ROWS - 1))
              and not t.isSelected(ROWS - 4, 1), "Shift+Up twice: a block of three cells")
    finally:
        prog.kill()
        os.killpg(bus.pid, signal.SIGTERM)
        bus.wait()
        subprocess.run(["rm", "-rf", work])
    if failures:
        sys.exit("%d failed" % len(failures))


main()
