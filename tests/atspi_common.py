"""What the AT-SPI checks of the real program share: waits that let the
accessibility bus's events in, and finding the program's objects on it.
Every wait is bounded; a check that fails ends the script with its reason."""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

_name = "atspi"


def name_checks(name):
    """The name failures are reported under."""
    global _name
    _name = name


def fail(message):
    print(_name + ": " + message, file=sys.stderr)
    sys.exit(1)


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, probe, seconds=30.0):
    """Polls `probe` while letting AT-SPI events in, until it returns a value."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump()
        try:
            value = probe()
        except GLib.Error:
            value = None  # the program is still setting up its objects
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def settle(seconds=0.5):
    """Lets the events already sent come in."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump()
        time.sleep(0.02)


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def frame_of(app):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.getRoleName() == "frame" and child.name == "MainFrm":
            return child
    return None


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=30)


def end_program(program):
    """Ends the program as the session would, and waits for it."""
    program.terminate()
    try:
        program.wait(timeout=20)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait(timeout=20)
