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
    // unclaimed, they reach the window's actions.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const QAction* action : {undo_, redo_})
            if (action->shortcuts().contains(pressed)) {
                event->ignore();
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
