#!/usr/bin/python3
"""Walks the view's words with the caret, as a screen reader user does, over AT-SPI.

Usage: tests/a11y_session.sh /usr/bin/python3 tests/atspi_caret.py PATH/TO/wordtrie

Starts the program on the current X display with no file, adds kiwi, sky,
zebra and apple through the word field and Enter, focuses the view, then
presses Ctrl+Home and Down three times through the window system's keys.
Each Down must send one object:text-caret-moved event from the view, and the
line at its offset must be the next word; the caret offset the view reports
must agree. Then Right and Shift+Up: the character, and the selection the
screen reader is told of. Exits non-zero with the reason on the first
failure. Every wait is bounded.
"""

import ctypes
import os
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

import atspi_common
from atspi_common import fail, pump, wait_for, settle, walk, find_app, frame_of, end_program

atspi_common.name_checks("atspi caret")

WORDS = ["kiwi", "sky", "zebra", "apple"]
SORTED = sorted(WORDS)


# X keysyms of the keys used, letters aside (their keysym is their code).
KEYSYMS = {"Return": 0xFF0D, "Tab": 0xFF09, "Home": 0xFF50, "Up": 0xFF52, "Right": 0xFF53,
           "Down": 0xFF54, "Control_L": 0xFFE3, "Shift_L": 0xFFE1}


class Keyboard:
    """Keys by their keycodes on the X server, pressed through AT-SPI's
    registry as the keyboard would press them."""

    def __init__(self):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(None)
        if not display:
            fail("cannot open the X display %r" % os.environ.get("DISPLAY"))
        self.codes = {}
        for name in list(KEYSYMS) + [chr(c) for c in range(ord("a"), ord("z") + 1)]:
            code = x11.XKeysymToKeycode(display, KEYSYMS.get(name, ord(name[0])))
            if not code:
                fail("the X keymap has no key for " + name)
            self.codes[name] = code
        x11.XCloseDisplay(display)

    def press(self, name, *modifiers):
        """Presses `name` with the modifiers held, then lets them go."""
        for modifier in modifiers:
            pyatspi.Registry.generateKeyboardEvent(self.codes[modifier], None, pyatspi.KEY_PRESS)
        pyatspi.Registry.generateKeyboardEvent(self.codes[name], None, pyatspi.KEY_PRESSRELEASE)
        for modifier in reversed(modifiers):
            pyatspi.Registry.generateKeyboardEvent(self.codes[modifier], None,
                                                   pyatspi.KEY_RELEASE)
        # At a user's pace.
        settle(0.1)


def main():
    if len(sys.argv) != 2:
        fail("usage: atspi_caret.py PATH/TO/wordtrie")
    if not os.environ.get("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"):
        fail("run through tests/a11y_session.sh")
    signal.alarm(240)  # a hang guard for the whole run
    keyboard = Keyboard()

    env = dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
    program = subprocess.Popen([sys.argv[1]], env=env)
    events = []
    pyatspi.Registry.registerEventListener(events.append, "object:text-caret-moved",
                                           "object:text-selection-changed",
                                           "object:state-changed:focused")
    try:
        app = wait_for("the program on the accessibility bus", lambda: find_app(program.pid))
        frame = wait_for("its window", lambda: frame_of(app))
        nodes = {n.name: n for n in walk(frame) if n.name in ("Список слов", "Слово")}
        if len(nodes) != 2:
            fail("the view or the field is missing: %r" % sorted(nodes))
        view, field = nodes["Список слов"], nodes["Слово"]
        text = view.queryText()

        # The words, typed into the field, each followed by Enter. A click
        # in the field first: without a window manager, the window has the
        # keyboard only once it is clicked.
        box = field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2,
                                            pyatspi.MOUSE_B1C)
        wait_for("the word field's focus",
                 lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
        shown = []
        for word in WORDS:
            keyboard.press("a", "Control_L")  # the word before goes as this one comes
            for letter in word:
                keyboard.press(letter)
            keyboard.press("Return")
            shown = sorted(shown + [word])
            wait_for("the view to show %r" % shown,
                     lambda: text.getText(0, -1) == "\n".join(shown))
        print("view: %r" % text.getText(0, -1))

        # To the view, as the keyboard goes: Shift+Tab from the field.
        keyboard.press("Tab", "Shift_L")
        wait_for("the view's focus", lambda: view.getState().contains(pyatspi.STATE_FOCUSED))
        keyboard.press("Home", "Control_L")
        wait_for("the caret at the top", lambda: text.caretOffset == 0 or None)
        settle()
        del events[:]

        def caret_events():
            return [e for e in events
                    if e.source == view and e.type.startswith("object:text-caret-moved")]

        for step, word in enumerate(SORTED[1:], start=1):
            keyboard.press("Down")
            wait_for("the caret event of Down %d" % step, lambda: caret_events() or None)
            settle()
            moved = caret_events()
            if len(moved) != 1:
                fail("Down %d sent %d caret events: %r"
                     % (step, len(moved), [e.detail1 for e in moved]))
            offset = moved[0].detail1
            line, start, end = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
            line = line.rstrip("\n")
            if line != word:
                fail("Down %d: the line at the caret (%d) reads %r, not %r"
                     % (step, offset, line, word))
            if text.caretOffset != offset:
                fail("Down %d: the event says %d, the caret is at %d"
                     % (step, offset, text.caretOffset))
            got, _, _ = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_WORD_START)
            if got.strip() != word:
                fail("Down %d: the word at the caret reads %r, not %r" % (step, got, word))
            print("Down %d: caret moved to %d, line %r (%d-%d)" % (step, offset, line, start, end))
            del events[:]

        # Right reads a character; Shift+Up selects back to the line above.
        keyboard.press("Right")
        wait_for("the caret event of Right", lambda: caret_events() or None)
        settle()
        offset = caret_events()[-1].detail1
        char, _, _ = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_CHAR)
        if char != SORTED[-1][1]:
            fail("Right: the character at the caret (%d) is %r" % (offset, char))
        print("Right: caret moved to %d, character %r" % (offset, char))
        del events[:]
        keyboard.press("Up", "Shift_L")
        wait_for("the selection event of Shift+Up", lambda: any(
            e.source == view and e.type.startswith("object:text-selection-changed")
            for e in events))
        settle()
        if text.getNSelections() != 1:
            fail("Shift+Up: %d selections" % text.getNSelections())
        start, end = text.getSelection(0)
        selected = text.getText(start, end)
        expected = SORTED[-2][1:] + "\n" + SORTED[-1][:1]
        if selected != expected:
            fail("Shift+Up selected %r, not %r" % (selected, expected))
        print("Shift+Up: selected %r, caret at %d" % (selected, text.caretOffset))
        print("atspi caret passed")
    finally:
        end_program(program)


if __name__ == "__main__":
    main()
