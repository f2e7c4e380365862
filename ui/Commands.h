#pragma once

#include <QKeySequence>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "WordDocument.h"

namespace wordtrie {

class TMainFrm;

// One command of the window, with every fact of it that the user meets: its
// caption and keys, the slot it runs, the labels of its long work and what
// is told after it. The buttons, the menus, the keys, the help (F1 and
// --help) and what a screen reader hears are all made from these rows.
struct TCommand {
    enum class TPlace {
        Button,    // a button of the window
        ViewMenu,  // the view's context menu
        Window,    // its keys alone
        List,      // its keys alone, told with the list's keys
    };
    // Where its keys work.
    enum class TReach {
        Window,     // wherever the focus is in the window
        WordField,  // in the word field, as its Enter
    };

    TPlace place;
    const char* name;  // the object name of its button or action
    // With the mnemonic mark of a button: «&Добавить». An ellipsis tells
    // that a dialog asks first, named by the caption without it.
    QString caption;
    QString description = {};  // a button's, for its tooltip and a screen reader
    QList<QKeySequence> keys = {};
    TReach reach = TReach::Window;
    void (TMainFrm::*slot)() = nullptr;
    // Or, instead of a slot: the document's command on a file chosen in a
    // dialog named by the caption (TMainFrm::FileWordsClick).
    void (TWordDocument::*withFile)(const QString& path) = nullptr;
    bool separated = false;  // a separator before it in its menu
    QString english = {};    // what it does, for the help in English (--help)

    // Its long work: the label of the work's own phase, and the label while
    // a cancelled work puts the set back.
    QString work = {};
    QString cancelling = {};
    // What a screen reader hears after it: "{word}", "{count}", "{changed}"
    // and "{command}" stand for what the outcome tells. The first is its own
    // outcome.
    QList<QPair<TOutcome::TKind, QString>> told = {};
    // The command as an undo or a redo names it («Отменено: …»), with the
    // word of a word's command after it; its caption when empty.
    QString undoName = {};
    // Spoken when its keys are pressed while it is off.
    QString whenOff = {};
    // The boxes it may show.
    QList<QPair<TNotice::TKind, QString>> notices = {};

    // The caption without its mnemonic mark and without its ellipsis: a
    // dialog's title, and the command as an undo names it.
    QString Title() const;
};

// The window's commands: the buttons, the view's menu in its order, then the
// keys of the window and of the list.
const QList<TCommand>& Commands();

// The command whose outcome is `outcome`: the one it is told for.
const TCommand& CommandOf(TOutcome::TKind outcome);

// The row of the command named `name` (its button's or action's name).
const TCommand& CommandNamed(const char* name);

// The label of one phase of a long command's work.
QString PhaseLabel(const TCommand& command, TLongJob::TPhase phase);

// The text of a box a command shows; empty for a box no row has.
QString NoticeTextOf(TNotice::TKind kind);

}  // namespace wordtrie
