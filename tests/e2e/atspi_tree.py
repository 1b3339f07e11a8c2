#!/usr/bin/python3
"""Lists a running program's accessible tree as a screen reader sees it
(AT-SPI), one line per object: depth, role, name, description. Exits 1 when
an interactive control has no name, a frame grouping controls has none, a
hidden control offers itself to the keyboard, or a top-level window is
announced as a mere "filler".

Usage: atspi_tree.py APP-NAME WINDOW-TITLE...   (waits for those windows)
"""
import sys
import time

import pyatspi

CONTROLS = {"push button", "toggle button", "check box", "radio button", "text", "entry",
            "password text", "slider", "spin button", "list", "list box", "table", "tree",
            "combo box", "page tab", "menu item", "scroll bar"}
WINDOWS = {"frame", "dialog", "window", "alert", "file chooser"}


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name and app.name.lower() == name.lower():
            return app
    return None


def walk(node, depth, out):
    try:
        role = node.getRoleName()
        name = node.name or ""
        desc = node.description or ""
        state = node.getState()
        showing = state.contains(pyatspi.STATE_SHOWING)
        enabled = state.contains(pyatspi.STATE_ENABLED)
        focusable = state.contains(pyatspi.STATE_FOCUSABLE)
    except Exception as err:  # an object that went away while we looked
        out.append((depth, "?", str(err), "", False, False, False))
        return
    out.append((depth, role, name, desc, showing, enabled, focusable))
    for child in node:
        if child is not None:
            walk(child, depth + 1, out)


def main():
    app_name, titles = sys.argv[1], sys.argv[2:]
    deadline = time.monotonic() + 60
    rows = []
    while time.monotonic() < deadline:
        app = find_app(app_name)
        if app is not None:
            rows = []
            walk(app, 0, rows)
            names = {r[2] for r in rows if r[0] == 1}
            if all(t in names for t in titles):
                break
        time.sleep(0.3)
    if not rows:
        print(f"FAIL: no application {app_name!r} on the accessibility bus")
        return 1
    failed = False
    for depth, role, name, desc, showing, enabled, focusable in rows:
        mark = ""
        if depth > 1 and role == "frame" and showing and not name.strip():
            mark, failed = "  <-- a group with no name", True
        if role in CONTROLS and not showing and focusable:
            mark, failed = "  <-- hidden, yet a keyboard stop", True
        if depth == 1 and role not in WINDOWS and showing:
            mark, failed = "  <-- a window that is not a frame or dialog", True
        if role in CONTROLS and showing and not name.strip():
            mark, failed = "  <-- no name", True
        print(f"{'  ' * depth}{role} | {name} | {desc}{'' if enabled else ' (disabled)'}{mark}")
    missing = [t for t in titles if t not in {r[2] for r in rows if r[0] == 1}]
    if missing:
        print(f"FAIL: windows not found: {missing}")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
