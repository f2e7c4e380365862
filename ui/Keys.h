#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;
class QPushButton;
class QWidget;

namespace wordtrie {

class TMainFrm;

// The window's commands as its table has them (ui/Commands): each button
// runs its slot, and its keys press it wherever the focus is; the view's
// menu and the window's own keys are actions with their keys. The buttons'
// tooltips, the screen reader's key bindings and the help box (F1) tell the
// same keys.
void InstallCommands(TMainFrm* form);

// The action the command named `name` was made as; none for a button's
// command that has no keys of its own (Add's Enter is the field's).
QAction* CommandAction(const TMainFrm* form, const char* name);

// Once, before the first window is made: the window's buttons tell a screen
// reader their keys (the mnemonic and the command's key) as AT-SPI key
// bindings.
void InstallButtonAccessibility();

// The keys of a button's command ("Shift+Enter"), as the tooltips show them;
// empty for a button that has none.
QList<QKeySequence> ButtonKeys(const QPushButton* button);

// `text` with the button's keys after it: «Удалить слово… (Shift+Enter)».
QString WithKeys(const QString& text, const QPushButton* button);

// The help: every command and its keys, and the keys of the list.
QString HelpText(const TMainFrm* form);

// Shows the help in a box of `form`, without waiting for it.
void ShowHelp(TMainFrm* form);

}  // namespace wordtrie
