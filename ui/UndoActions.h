#pragma once

#include <QObject>

class QAction;
class QShortcut;
class QWidget;

namespace wordtrie {

class TUndoHistory;

// «Отменить» (Ctrl+Z) and «Повторить» (Ctrl+Shift+Z, Ctrl+Y) as actions of
// `view`, so its context menu shows them, working wherever the focus is in
// the window: the set is the document, and the keys undo its commands even
// in `field`, whose own undo of typing gives way. Enabled while `history`
// has something to undo or redo.
class TUndoActions : public QObject {
    Q_OBJECT

public:
    TUndoActions(TUndoHistory& history, QWidget* view, QWidget* field);

    QAction* Undo() const { return undo_; }
    QAction* Redo() const { return redo_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();

    TUndoHistory& history_;
    QAction* undo_;
    QAction* redo_;
    QShortcut* noUndo_;
    QShortcut* noRedo_;
};

}  // namespace wordtrie
