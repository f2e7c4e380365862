#pragma once

#include <QObject>

class QAction;
class QWidget;

namespace wordtrie {

// The file commands beyond the window's buttons, as actions of `view` after
// its undo and redo, so its context menu shows them with their keys, which
// work wherever the focus is in the window:
//   «Добавить слова из файла…» (Ctrl+Shift+O), the words of a file join the set;
//   «Удалить слова из файла…» (Ctrl+Shift+D), the words of a file leave it;
//   «Оставить общие слова с файлом…» (Ctrl+Shift+K), only the words also in
//   a file stay;
//   «Сохранить копию…» (Ctrl+Shift+S), the listing to a file of its own.
class TFileActions : public QObject {
    Q_OBJECT

public:
    explicit TFileActions(QWidget* view);

    QAction* AddFrom() const { return addFrom_; }
    QAction* RemoveFrom() const { return removeFrom_; }
    QAction* KeepCommon() const { return keepCommon_; }
    QAction* SaveCopy() const { return saveCopy_; }

private:
    QAction* addFrom_;
    QAction* removeFrom_;
    QAction* keepCommon_;
    QAction* saveCopy_;
};

}  // namespace wordtrie
