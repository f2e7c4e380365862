#!/usr/bin/python3
"""What a screen reader hears after each command, and the window given back
after each dialog, over AT-SPI.

Usage: tests/a11y_session.sh /usr/bin/python3 tests/atspi_spoken.py PATH/TO/wordtrie
       (or through tests/with_wm.sh inside it, as users have a window manager)

Starts the program on the current X display and gives the word commands one
by one through the window system's keys and clicks: after each, exactly one
notification must turn showing, its name the brief text a screen reader
says, and inside a status bar of the window (so Orca leaves out the role's
name). The same text twice is said twice. Then the save dialog, the open
dialog closed with Escape and again with a name typed and Enter (over the
name field's completion list), a list with the empty word and Ctrl+End in
it, and the message box of an Add with an empty field: after each the window must be activated again (window:activate) and
a focus event must name the word field, which has the focus. Exits non-zero
with the reason on the first failure. Every wait is bounded.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

import atspi_common
from atspi_common import fail, pump, wait_for, settle, walk, find_app, xdotool, end_program

atspi_common.name_checks("atspi spoken")

NO_WORD = "Слово не введено"


def key(keys):
    xdotool("key", keys)


def type_text(text):
    xdotool("type", "--delay", "60", text)


def click(node):
    """Clicks the middle of a control, as the user would."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
            "click", "1")


def words(count):
    """The number of words as the program says it: "1 слово", "2 слова"."""
    units, tens = count % 10, count % 100
    noun = ("слово" if units == 1 and tens != 11 else
            "слова" if 2 <= units <= 4 and not 12 <= tens <= 14 else "слов")
    return "%d %s" % (count, noun)


class Heard:
    """The events a screen reader gets, with what they named when they came."""

    def __init__(self):
        self.events = []
        for kind in ("object:state-changed:showing", "object:state-changed:focused",
                     "window:activate", "window:deactivate"):
            pyatspi.Registry.registerEventListener(self.take, kind)

    def take(self, event):
        try:
            role, name = event.source.getRoleName(), event.source.name
        except Exception:  # a dialog's objects go while their events come
            role, name = "?", "?"
        self.events.append((event.type, event.detail1, role, name, event.source))

    def clear(self):
        del self.events[:]

    def spoken(self):
        return [(name, source) for kind, shown, role, name, source in self.events
                if kind == "object:state-changed:showing" and shown and role == "notification"]


def main():
    if len(sys.argv) != 2:
        fail("usage: atspi_spoken.py PATH/TO/wordtrie")
    if not os.environ.get("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"):
        fail("run through tests/a11y_session.sh")
    signal.alarm(270)  # a hang guard for the whole check

    folder = tempfile.mkdtemp(prefix="atspi-spoken-")
    # The dialogs remember their files in the program's settings: this
    # run's, not the user's.
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8", XDG_CONFIG_HOME=folder)
    program = subprocess.Popen([sys.argv[1]], env=env, cwd=folder)
    heard = Heard()
    try:
        app = wait_for("the program on the accessibility bus", lambda: find_app(program.pid))
        frame = wait_for("its window", lambda: next(
            (app.getChildAtIndex(i) for i in range(app.childCount)
             if app.getChildAtIndex(i) is not None
             and app.getChildAtIndex(i).name == "MainFrm"), None))
        controls = {node.name: node for node in walk(frame)}
        field, view = controls["Слово"], controls["Список слов"]
        editable = field.queryEditableText()

        def says(what, act, expected):
            heard.clear()
            act()
            wait_for("%s to say %r" % (what, expected),
                     lambda: any(name == expected for name, _ in heard.spoken()))
            settle()
            names = [name for name, _ in heard.spoken()]
            if names != [expected]:
                fail("%s said %r, not once %r" % (what, names, expected))
            print("%-30s said %r" % (what, expected))
            return heard.spoken()[0][1]

        def typed_and_enter(word):
            def act():
                editable.setTextContents("")
                wait_for("an empty field", lambda: field.queryText().getText(0, -1) == "")
                type_text(word)
                wait_for("the field to read " + word,
                         lambda: field.queryText().getText(0, -1) == word)
                key("Return")
            return act

        def button(name, word=None):
            def act():
                if word is not None:
                    editable.setTextContents(word)
                    wait_for("the field to read " + word,
                             lambda: field.queryText().getText(0, -1) == word)
                click(controls[name])
            return act

        # The commands, from the field and from the buttons.
        click(field)
        wait_for("the word field's focus",
                 lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
        # Each button's key binding: its mnemonic, then its command's key.
        bindings = {"Добавить": "Alt+Д;;Return", "Удалить": "Alt+У;;Shift+Return",
                    "Открыть файл": "Alt+О;;Ctrl+O", "Найти слова": "Alt+Н;;Ctrl+Shift+F",
                    "Сохранить": "Alt+С;;Ctrl+S", "Очистить": "Alt+Ч;;Ctrl+Shift+Del"}
        for name, binding in bindings.items():
            action = controls[name].queryAction()
            told = [action.getKeyBinding(i) for i in range(action.nActions)
                    if action.getName(i) == "Press"]
            if told != [binding]:
                fail("%s tells the key bindings %r, not %r" % (name, told, binding))
        print("%-30s %r" % ("key bindings", sorted(bindings.values())))
        says("an undo of nothing", lambda: key("ctrl+z"), "Нечего отменять")
        says("a redo of nothing", lambda: key("ctrl+y"), "Нечего повторять")
        if field.queryText().getText(0, -1) != "":
            fail("the undo keys reached the field")
        note = says("Add from the field", typed_and_enter("sky"), "sky: добавлено, 1 слово")
        bar = note.parent
        if bar is None or bar.getRoleName() != "status bar" or bar.parent != frame:
            fail("the notification is not in a status bar of the window: %r in %r" %
                 (bar and bar.getRoleName(), bar and bar.parent and bar.parent.name))
        says("Add by its button", button("Добавить", "cat"), "cat: добавлено, 2 слова")
        says("Add of a word there", button("Добавить", "cat"), "cat уже есть")
        says("the same again", button("Добавить", "cat"), "cat уже есть")
        says("Add of dry", button("Добавить", "dry"), "dry: добавлено, 3 слова")
        says("Delete", button("Удалить", "cat"), "cat: удалено, 2 слова")

        def listed():
            return len([w for w in view.queryText().getText(0, -1).split("\n") if w])

        # Find words keeps what it keeps: the text tells how many are left.
        heard.clear()
        click(controls["Найти слова"])
        wait_for("Find words to say something", heard.spoken)
        settle()
        names = [name for name, _ in heard.spoken()]
        if names != ["Найти слова: осталось " + words(listed())]:
            fail("Find words said %r with %d words left" % (names, listed()))
        print("%-30s said %r" % ("Find words", names[0]))
        says("Clear", button("Очистить"), "Очищено")
        says("an undo (Ctrl+Z)", lambda: key("ctrl+z"), "Отменено: Очистить")
        kept = listed()

        # The window given back after each dialog and box, the focus on the
        # field where it was.
        def dialog_up():
            return any(kind == "window:activate" and role in ("dialog", "alert", "file chooser")
                       for kind, _, role, _, _ in heard.events)

        def comes_back(what, show, close):
            click(field)
            wait_for("the word field's focus",
                     lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
            settle()
            heard.clear()
            show()
            wait_for(what + " to come up", dialog_up)
            settle()
            heard.clear()  # the window's own events as the dialog came up
            close()
            wait_for("the window activated again after " + what, lambda: any(
                kind == "window:activate" and source == frame
                for kind, _, _, _, source in heard.events))
            wait_for("a focus event for the field after " + what, lambda: any(
                kind == "object:state-changed:focused" and on and source == field
                for kind, on, _, _, source in heard.events))
            settle()
            last = max(i for i, e in enumerate(heard.events)
                       if e[0] == "window:activate" and e[4] == frame)
            focused = [name for kind, on, _, name, _ in heard.events[last:]
                       if kind == "object:state-changed:focused" and on]
            if focused[-1:] != ["Слово"]:
                fail("after %s the focus events named %r" % (what, focused))
            if not frame.getState().contains(pyatspi.STATE_ACTIVE):
                fail("after %s the window is not active" % what)
            if not field.getState().contains(pyatspi.STATE_FOCUSED):
                fail("after %s the field has not the focus" % what)
            print("%-30s window:activate, focus on %r" % ("back from " + what, focused[-1]))

        def name_and_enter(path):
            def close():
                key("ctrl+a")
                type_text(path)
                key("Return")
            return close

        def said(what, expected):
            names = [name for name, _ in heard.spoken()]
            if expected not in names:
                fail("%s said %r, not %r" % (what, names, expected))

        saved = os.path.join(folder, "saved.txt")
        comes_back("the save dialog", lambda: key("ctrl+s"), name_and_enter(saved))
        wait_for("the file saved", lambda: os.path.exists(saved))
        said("the save", "Сохранено в saved.txt")
        save_button = controls["Сохранить"]
        if save_button.description != "Сохранить в файл…":
            fail("after a save to a chosen file the Save button tells %r" % save_button.description)
        comes_back("the open dialog, Escape", lambda: key("ctrl+o"), lambda: key("Escape"))
        comes_back("the open dialog, a name", lambda: key("ctrl+o"), name_and_enter(saved))
        said("the open", "Открыто: " + words(kept))
        if save_button.description != "Сохранить в saved.txt":
            fail("after the open the Save button tells %r" % save_button.description)
        if not view.description.startswith(words(kept) + ", saved.txt. "):
            fail("the view tells %r" % view.description)

        # A list with the empty word: its line is read as «пустое слово»,
        # and Ctrl+End lands on the last word, not past it.
        empty = os.path.join(folder, "empty.txt")
        with open(empty, "wb") as f:
            f.write(b"\r\nbee\r\nsky\r\n")
        comes_back("the open dialog, the empty word", lambda: key("ctrl+o"), name_and_enter(empty))
        key("ctrl+f")
        wait_for("the view's focus", lambda: view.getState().contains(pyatspi.STATE_FOCUSED))
        text = view.queryText()
        key("Down")
        wait_for("the caret on bee", lambda: text.caretOffset == 1)
        says("the empty word's line", lambda: key("ctrl+Home"), "пустое слово")
        heard.clear()
        key("ctrl+End")
        wait_for("the caret at the end", lambda: text.caretOffset == text.characterCount)
        line = text.getTextAtOffset(text.caretOffset, pyatspi.TEXT_BOUNDARY_LINE_START)
        if line[0].strip() != "sky":
            fail("the line at the caret after Ctrl+End reads %r" % (line,))
        print("%-30s reads %r" % ("Ctrl+End", line[0]))
        click(field)

        def empty_add():
            editable.setTextContents("")
            wait_for("an empty field", lambda: field.queryText().getText(0, -1) == "")
            key("Return")
            box = wait_for("the message box", lambda: next(
                (app.getChildAtIndex(i) for i in range(app.childCount)
                 if app.getChildAtIndex(i) is not None
                 and app.getChildAtIndex(i).getRoleName() in ("dialog", "alert")
                 and app.getChildAtIndex(i).name == "wordtrie"), None))
            texts = [n.name for n in walk(box) if n.getRoleName() == "label"]
            if NO_WORD not in texts:
                fail("the box shows %r, not %r" % (texts, NO_WORD))
        comes_back("the message box", empty_add, lambda: key("Return"))
        print("atspi spoken check passed")
    finally:
        end_program(program)


if __name__ == "__main__":
    main()
