/*
 * Adds four file commands to the view as its actions, after a separator, each bound to a
 * Ctrl+Shift key. The object is a child of the view and only creates the actions; callers fetch
 * them through the getters and connect their triggered signals.
 */
#include "FileActions.h"

#include <QAction>
#include <QWidget>

namespace wordtrie {

namespace {

QAction* MakeAction(QWidget* view, const QString& text, const char* name,
                    const QKeySequence& key = {}) {
    auto* action = new QAction(text, view);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(key);
    // The key fires while any widget in the view's window has focus, not only the view itself.
    action->setShortcutContext(Qt::WindowShortcut);
    view->addAction(action);
    return action;
}

}  // namespace

TFileActions::TFileActions(QWidget* view) : QObject(view) {
    // The separator is added before the four actions, so it divides them from actions the view
    // already has.
    auto* separator = new QAction(view);
    separator->setSeparator(true);
    view->addAction(separator);
    addFrom_ = MakeAction(view, QStringLiteral("Добавить слова из файла…"), "AddFromFileAction",
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    removeFrom_ =
        MakeAction(view, QStringLiteral("Удалить слова из файла…"), "RemoveFromFileAction",
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    keepCommon_ =
        MakeAction(view, QStringLiteral("Оставить общие слова с файлом…"),
                   "KeepCommonWithFileAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    saveCopy_ = MakeAction(view, QStringLiteral("Сохранить копию…"), "SaveCopyAction",
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
}

}  // namespace wordtrie
