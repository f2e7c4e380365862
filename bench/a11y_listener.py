#!/usr/bin/python3
"""Runs a command while listening on the accessibility bus as a screen reader
does, and tells how many events came and the longest text one carried.

Usage: tests/a11y_session.sh /usr/bin/python3 bench/a11y_listener.py COMMAND...
"""

import subprocess
import sys

import pyatspi
from gi.repository import GLib

EVENTS = ("object:text-changed", "object:text-selection-changed",
          "object:text-caret-moved", "object:property-change", "focus:")

count = 0
longest = 0


def heard(event):
    global count, longest
    count += 1
    if isinstance(event.any_data, str):
        longest = max(longest, len(event.any_data))


def main():
    if len(sys.argv) < 2:
        print("usage: a11y_listener.py COMMAND...", file=sys.stderr)
        return 2
    pyatspi.Registry.registerEventListener(heard, *EVENTS)
    child = subprocess.Popen(sys.argv[1:])
    status = []

    def ended(pid, code):
        status.append(code)
        # The events sent last may still be on their way.
        GLib.timeout_add(500, lambda: pyatspi.Registry.stop())

    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, ended)
    pyatspi.Registry.start()
    print("a11y_events %d\na11y_longest_event %d" % (count, longest))
    return 0 if status and status[0] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
