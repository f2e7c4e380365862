#!/usr/bin/python3
"""Drives the real program as a screen reader sees it, over AT-SPI.

Usage: tests/a11y_session.sh /usr/bin/python3 tests/atspi_check.py PATH/TO/wordtrie

Starts the program on the current X display, reads the names of all its
controls, types a word and Enter, reads the view's words and the events it
sent, makes Add show its message box with an empty field and reads the box's
text, then gives the word commands one by one and checks that the view told
exactly what each changed: the line added or removed at its offset, nothing
for a command that changed nothing, a bounded replacement for a bulk change.
Then it ends the program. Every wait is bounded.
"""

import os
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

import atspi_common
from atspi_common import fail, wait_for, settle, walk, find_app, xdotool, end_program

atspi_common.name_checks("atspi check")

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


def told(events, view):
    """The view's text-changed events as (kind, offset, text), then forgets them."""
    out = [(e.type.split(":")[-1], e.detail1, e.any_data) for e in events
           if e.source == view and e.type.startswith("object:text-changed")]
    del events[:]
    return out


def windows(app, role):
    return [app.getChildAtIndex(i) for i in range(app.childCount)
            if app.getChildAtIndex(i) is not None
            and app.getChildAtIndex(i).getRoleName() == role]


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
    pyatspi.Registry.registerEventListener(events.append, "object:text-changed",
                                           "object:text-selection-changed")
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
        settle()
        sent = told(events, view)
        if sent != [("insert", 0, "sky")]:
            fail("Add of sky told %r" % sent)
        print("view after Add: %r, told %r" % (text.getText(0, -1), sent))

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
        settle()
        if told(events, view):
            fail("Add of nothing told a change")

        # Each command tells what it changed. A command that changes nothing
        # is followed by one that does: only the second one's events come.
        editable = field.queryEditableText()

        def give(word, button, shown, expected, what):
            editable.setTextContents(word)
            wait_for("the field to read " + word, lambda: field.queryText().getText(0, -1) == word)
            click(found[button])
            wait_for("the view to show %r" % shown, lambda: text.getText(0, -1) == shown)
            settle()
            sent = told(events, view)
            if sent != expected:
                fail("%s told %r, not %r" % (what, sent, expected))
            longest = max([len(t) for _, _, t in sent] + [0])
            print("%-28s %-22r told %r" % (what, shown, sent))
            return longest

        give("cat", "Добавить", "cat\nsky", [("insert", 0, "cat\n")], "Add before")
        give("tea", "Добавить", "cat\nsky\ntea", [("insert", 7, "\ntea")], "Add last")
        give("sky", "Удалить", "cat\ntea", [("delete", 4, "sky\n")], "Delete between")
        give("sky", "Добавить", "cat\nsky\ntea", [("insert", 4, "sky\n")], "Add of sky at its offset")
        give("sky", "Добавить", "cat\nsky\ntea", [], "Add of a word there")
        give("dry", "Добавить", "cat\ndry\nsky\ntea", [("insert", 4, "dry\n")], "then Add")
        longest = give("", "Найти слова", "dry\nsky",
                       [("delete", 0, "cat\ndry\nsky\ntea"), ("insert", 0, "dry\nsky")],
                       "Find words")
        give("", "Найти слова", "dry\nsky", [], "Find words again")
        if not view.description.startswith("2 слова. "):
            fail("the view's description reads %r" % view.description)
        print("the view's description: %r" % view.description)

        # Search as you type, through the window system's keys: the word
        # found is the selection a screen reader is told of and reads.
        xdotool("key", "ctrl+f")
        wait_for("the view's focus", lambda: view.getState().contains(pyatspi.STATE_FOCUSED))
        del events[:]
        xdotool("type", "--delay", "150", "sk")
        wait_for("the found word's selection", lambda: any(
            e.source == view and e.type.startswith("object:text-selection-changed")
            for e in events))
        start, end = text.getSelection(0)
        if text.getText(start, end) != "sky":
            fail("the selection reads %r" % text.getText(start, end))
        print("typed sk in the view: selected %r" % text.getText(start, end))
        settle()
        if told(events, view):
            fail("the search changed the text")

        give("", "Очистить", "", [("delete", 0, "dry\nsky")], "Clear")
        if not view.description.startswith("0 слов. "):
            fail("the view's description reads %r after Clear" % view.description)
        if longest > 100000:
            fail("an event of %d characters" % longest)
        print("atspi check passed")
    finally:
        end_program(program)


if __name__ == "__main__":
    main()
