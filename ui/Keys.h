#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

class QPushButton;
class QWidget;

namespace wordtrie {

class TMainFrm;

// The window's keys: every command's key is made here, and the buttons'
// tooltips, the screen reader's key bindings and the help box (F1) are
// made from the same table, so that they tell what the keys do.
//   Shift+Enter Удалить, Ctrl+Shift+F Найти слова, Ctrl+Shift+Delete
//   Очистить, Ctrl+O, Ctrl+S, Ctrl+Shift+D the words of a file out, F1 the
//   help, Ctrl+Q and Ctrl+W close the window (asking about unsaved words).
void InstallKeys(TMainFrm* form);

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
