#pragma once

#include <QObject>

class QAction;
class QShortcut;
class QWidget;

namespace wordtrie {

class TUndoHistory;

// Undo and redo, the window's actions `undo` and `redo` (ui/Commands): the
// set is the document, and their keys undo its commands even in `field`,
// whose own undo of typing gives way. Enabled while `history` has something
// to undo or redo; while not, their keys say so to a screen reader.
class TUndoActions : public QObject {
    Q_OBJECT

public:
    TUndoActions(TUndoHistory& history, QAction* undo, QAction* redo, QWidget* field);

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
