#include "UndoActions.h"

#include <QAction>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

#include "Commands.h"
#include "Speech.h"
#include "UndoHistory.h"

namespace wordtrie {

TUndoActions::TUndoActions(TUndoHistory& history, QAction* undo, QAction* redo, QWidget* field)
    : QObject(undo->parent()), history_(history), undo_(undo), redo_(redo) {
    // With nothing to undo or redo the actions are off; the same keys then
    // say so to a screen reader instead of doing nothing unheard.
    // Told by the view that has the actions in its menu.
    auto* view = qobject_cast<QWidget*>(undo->parent());
    const auto nothing = [view](QAction* action) {
        auto* shortcut = new QShortcut(view->window());
        shortcut->setKeys(action->shortcuts());
        shortcut->setContext(Qt::WindowShortcut);
        const QString text = CommandNamed(qPrintable(action->objectName())).whenOff;
        connect(shortcut, &QShortcut::activated, view, [view, text] { Speak(view, text); });
        return shortcut;
    };
    noUndo_ = nothing(undo_);
    noRedo_ = nothing(redo_);
    field->installEventFilter(this);
    connect(&history_, &TUndoHistory::Changed, this, &TUndoActions::Update);
    Update();
}

bool TUndoActions::eventFilter(QObject* watched, QEvent* event) {
    // The field claims its undo keys before shortcuts see them; left
    // unclaimed, they reach the window's actions. With nothing to undo or
    // redo the key still reaches the field, which must not undo its typing.
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const QAction* action : {undo_, redo_})
            if (action->shortcuts().contains(pressed)) {
                if (type == QEvent::ShortcutOverride) event->ignore();
                return true;
            }
    }
    return QObject::eventFilter(watched, event);
}

void TUndoActions::Update() {
    undo_->setEnabled(history_.CanUndo());
    redo_->setEnabled(history_.CanRedo());
    noUndo_->setEnabled(!history_.CanUndo());
    noRedo_->setEnabled(!history_.CanRedo());
}

}  // namespace wordtrie
