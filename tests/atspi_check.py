#!/usr/bin/python3
"""Drives the real program as a screen reader sees it, over AT-SPI.

Usage: tests/a11y_session.sh /usr/bin/python3 tests/atspi_check.py PATH/TO/wordtrie

Starts the program on the current X display, reads the names of all its
controls, types a word and Enter, reads the view's words and the events it
sent, makes Add show its message box with an empty field and reads the box's
text, then ends the program. Every wait is bounded.
"""

import os
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

CONTROLS = {
    "Список слов": "text",
    "Слово": "text",
    "Добавить": "push button",
    "Удалить": "push button",
    "Открыть файл": "push button",
    "Найти слова": "push button",
    "Сохранить": "push button",
    "Очистить": "push button",
}
NO_WORD = "Слово не введено"


def fail(message):
    print("atspi check: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, probe, seconds=30.0):
    """Polls `probe` while letting AT-SPI events in, until it returns a value."""
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < deadline:
        while context.iteration(False):
            pass
        try:
            value = probe()
        except GLib.Error:
            value = None  # the program is still setting up its objects
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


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


def windows(app, role):
    return [app.getChildAtIndex(i) for i in range(app.childCount)
            if app.getChildAtIndex(i) is not None
            and app.getChildAtIndex(i).getRoleName() == role]


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=30)


def click(node):
    """Clicks the middle of a control, as the user would."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
            "click", "1")


def main():
    if len(sys.argv) != 2:
        fail("usage: atspi_check.py PATH/TO/wordtrie")
    if not os.environ.get("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"):
        fail("run through tests/a11y_session.sh")
    signal.alarm(240)  # a hang guard for the whole check

    env = dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
    program = subprocess.Popen([sys.argv[1]], env=env)
    events = []
    pyatspi.Registry.registerEventListener(events.append, "object:text-changed")
    try:
        app = wait_for("the program on the accessibility bus", lambda: find_app(program.pid))
        frame = wait_for("its window", lambda: next(
            (f for f in windows(app, "frame") if f.name == "MainFrm"), None))

        # The names of all controls.
        found = {}
        for node in walk(frame):
            if node.name in CONTROLS:
                found[node.name] = node
        missing = sorted(set(CONTROLS) - set(found))
        if missing:
            fail("controls without their names: " + ", ".join(missing))
        for name, role in CONTROLS.items():
            if found[name].getRoleName() != role:
                fail("%s is a %s, not a %s" % (name, found[name].getRoleName(), role))
            print("control %-14s %-12s %s" % (name, role, found[name].description))
        view, field = found["Список слов"], found["Слово"]

        # A word typed into the field, then Enter.
        click(field)
        wait_for("the word field's focus",
                 lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
        xdotool("type", "--delay", "30", "sky")
        xdotool("key", "Return")
        text = view.queryText()
        wait_for("the word in the view", lambda: text.getText(0, -1) == "sky")
        wait_for("the view's text-changed event", lambda: any(
            e.source == view and e.type.endswith("insert") and e.any_data == "sky"
            for e in events))
        print("view after Add: %r, with a text-changed event" % text.getText(0, -1))

        # Add with an empty field shows the message box.
        field.queryEditableText().setTextContents("")
        wait_for("an empty field", lambda: field.queryText().getText(0, -1) == "")
        click(field)
        wait_for("the word field's focus",
                 lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
        xdotool("key", "Return")
        box = wait_for("the message box", lambda: next(
            (w for w in windows(app, "dialog") + windows(app, "alert") if w.name == "wordtrie"),
            None))
        texts = [n.name for n in walk(box) if n.getRoleName() == "label"]
        if NO_WORD not in texts:
            fail("the box shows %r, not %r" % (texts, NO_WORD))
        print("message box %r: %r" % (box.name, texts))
        ok = next((n for n in walk(box) if n.getRoleName() == "push button"), None)
        if ok is None:
            fail("the box has no button")
        action = ok.queryAction()
        action.doAction(next(i for i in range(action.nActions)
                             if action.getName(i) in ("Press", "press", "click")))
        wait_for("the box to close", lambda: not any(
            w.name == "wordtrie" for w in windows(app, "dialog") + windows(app, "alert")))
        if text.getText(0, -1) != "sky":
            fail("the view changed: %r" % text.getText(0, -1))
        print("atspi check passed")
    finally:
        program.terminate()
        try:
            program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait(timeout=20)


if __name__ == "__main__":
    main()
