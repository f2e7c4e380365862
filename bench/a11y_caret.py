#!/usr/bin/python3
"""Runs a command while listening on the accessibility bus as a screen reader
does, and tells how long each caret move took to be out on the bus, and to
reach the screen reader's handler: the command writes the monotonic time of
each key it presses, a line each, to the file named in WORDTRIE_CARET_LOG.

Usage: tests/a11y_session.sh /usr/bin/python3 bench/a11y_caret.py COMMAND...
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import Gio, GLib

heard = []  # by the screen reader's handler
out = []  # by a plain connection to the bus, as the signal arrives

CARET = ("type='signal',interface='org.a11y.atspi.Event.Object',"
         "member='TextCaretMoved'")


def caret(event):
    heard.append(time.monotonic_ns())


def arrived(connection, message, incoming):
    if incoming and message.get_member() == "TextCaretMoved":
        out.append(time.monotonic_ns())
    return message


def watch_bus():
    """A connection of its own to the accessibility bus that notes each
    caret signal on the connection's thread, before any handler runs."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1,
                                None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    bus.add_filter(arrived)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "AddMatch", GLib.Variant("(s)", (CARET,)), None, Gio.DBusCallFlags.NONE, -1,
                  None)
    return bus


def delays(pressed, times):
    """Each key's first event before the next key, in ms after the key."""
    found = []
    for i, at in enumerate(pressed):
        until = pressed[i + 1] if i + 1 < len(pressed) else float("inf")
        first = next((t for t in times if at <= t < until), None)
        if first is not None:
            found.append((first - at) / 1e6)
    return found


def main():
    if len(sys.argv) < 2:
        print("usage: a11y_caret.py COMMAND...", file=sys.stderr)
        return 2
    pyatspi.Registry.registerEventListener(caret, "object:text-caret-moved")
    bus = watch_bus()
    log = tempfile.NamedTemporaryFile(prefix="caret-", suffix=".log", delete=False)
    log.close()
    child = subprocess.Popen(sys.argv[1:], env=dict(os.environ, WORDTRIE_CARET_LOG=log.name))
    status = []

    def ended(pid, code):
        status.append(code)
        # The events sent last may still be on their way.
        GLib.timeout_add(500, lambda: pyatspi.Registry.stop())

    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, ended)
    pyatspi.Registry.start()
    with open(log.name) as f:
        pressed = [int(line) for line in f if line.strip()]
    os.unlink(log.name)
    bus.close_sync(None)
    on_bus, in_handler = delays(pressed, out), delays(pressed, heard)
    print("a11y_caret_keys %d\na11y_caret_events %d" % (len(pressed), len(on_bus)))
    if on_bus:
        print("a11y_caret_line_ms %.2f\na11y_caret_line_max_ms %.2f" %
              (statistics.median(on_bus), max(on_bus)))
    if in_handler:
        print("a11y_caret_heard_ms %.2f" % statistics.median(in_handler))
    return 0 if status and status[0] == 0 and on_bus else 1


if __name__ == "__main__":
    sys.exit(main())
