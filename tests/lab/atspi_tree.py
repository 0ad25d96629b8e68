#!/usr/bin/python3
"""Prints the accessibility tree of one process as a screen reader reads it
over AT-SPI: one JSON object per line with the node's depth, role, name and
whether it is focusable and showing. Waits up to 20 s for the process to
appear on the accessibility bus; exits 1 when it never does.

    atspi_tree.py PID
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_NODES = 2000  # a window of ours has about a hundred


def find_application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, depth, out):
    if node is None or len(out) >= MAX_NODES:
        return
    states = node.get_state_set()
    out.append({
        "depth": depth,
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "focusable": states.contains(Atspi.StateType.FOCUSABLE),
        "showing": states.contains(Atspi.StateType.SHOWING),
    })
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1, out)


def main():
    pid = int(sys.argv[1])
    deadline = time.monotonic() + 20
    app = None
    while app is None and time.monotonic() < deadline:
        app = find_application(pid)
        if app is None:
            time.sleep(0.2)
    if app is None:
        print("process %d is not on the accessibility bus" % pid, file=sys.stderr)
        return 1
    nodes = []
    walk(app, 0, nodes)
    for node in nodes:
        print(json.dumps(node))
    return 0


if __name__ == "__main__":
    sys.exit(main())
