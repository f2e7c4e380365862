#include "UndoActions.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

#include "UndoHistory.h"

namespace wordtrie {

TUndoActions::TUndoActions(TUndoHistory& history, QWidget* view, QWidget* field)
    : QObject(view), history_(history) {
    undo_ = new QAction(QStringLiteral("Отменить"), view);
    undo_->setObjectName(QStringLiteral("UndoAction"));
    undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_ = new QAction(QStringLiteral("Повторить"), view);
    redo_->setObjectName(QStringLiteral("RedoAction"));
    redo_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction* action : {undo_, redo_}) {
        action->setShortcutContext(Qt::WindowShortcut);
        view->addAction(action);
    }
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
}

}  // namespace wordtrie
