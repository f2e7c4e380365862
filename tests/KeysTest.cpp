// The window's keys: every command of the table on each of its keys and no
// two on one, every command on its key wherever the focus is, the
// mnemonics of the buttons and of the close question, F1's help, Ctrl+Q and
// Ctrl+W through the close question, and the keys as the tooltips, the
// view's menu and a screen reader's key bindings tell them.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "Commands.h"
#include "Keys.h"
#include "LineView.h"
#include "UMain.h"
#include "WindowTestSupport.h"

using wordtrie::TMainFrm;

namespace {

struct TKey {
    QKeyCombination key;
    QString text;  // as a tooltip shows it
};

// Alt and a Cyrillic letter, as a Russian keyboard sends it: QTest's key
// names know only Latin ones.
void PressMnemonic(QWidget* widget, const QString& mnemonic) {
    const QKeyCombination c = QKeySequence(mnemonic)[0];
    const QString letter = QString(QChar(char16_t(c.key()))).toLower();
    QTest::simulateEvent(widget, true, c.key(), c.keyboardModifiers(), letter, false);
    QTest::simulateEvent(widget, false, c.key(), c.keyboardModifiers(), letter, false);
}

// The modal box that is up, once it is up.
QWidget* ModalBox() {
    QWidget* box = nullptr;
    const bool up = QTest::qWaitFor([&box] { return (box = QApplication::activeModalWidget()); });
    return up ? box : nullptr;
}

}  // namespace

class KeysTest : public QObject, private TTestWindow {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void init() { QVERIFY(Create()); }
    void cleanup() { Destroy(); }

    // Each word command on its key, with the focus in the field, the view or
    // on another button.
    void wordCommandKeys_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("shown");
        // The set before: cat, sky, tree.
        for (const char* focus : {"WrdEdit", "OutputMemo", "ClearBtn"}) {
            const QString f = QLatin1String(focus);
            QTest::addRow("%s Shift+Enter deletes sky", focus)
                << f << int(Qt::Key_Return) << int(Qt::ShiftModifier) << QStringList{"cat", "tree"};
            QTest::addRow("%s keypad Shift+Enter deletes sky", focus)
                << f << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier)
                << QStringList{"cat", "tree"};
            QTest::addRow("%s Ctrl+Shift+F finds words", focus)
                << f << int(Qt::Key_F) << int(Qt::ControlModifier | Qt::ShiftModifier)
                << QStringList{"sky"};
            QTest::addRow("%s Ctrl+Shift+Delete clears", focus)
                << f << int(Qt::Key_Delete) << int(Qt::ControlModifier | Qt::ShiftModifier)
                << QStringList{};
        }
    }
    void wordCommandKeys() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, shown);
        for (const char* w : {"tree", "cat", "sky"}) AddWord(QLatin1String(w));
        QCOMPARE(Shown(*window), (QStringList{"cat", "sky", "tree"}));
        auto* target = window->findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Shown(*window), shown);
        // The key took the command, not the field: its word is still there.
        QCOMPARE(window->WrdEdit->text(), QStringLiteral("sky"));
    }

    // The file commands on their keys: the dialog each asks for.
    void fileCommandKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("title");
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << QString();
        QTest::newRow("Ctrl+Shift+O")
            << int(Qt::Key_O) << int(Qt::ControlModifier | Qt::ShiftModifier)
            << QStringLiteral("Добавить слова из файла");
        QTest::newRow("Ctrl+Shift+D")
            << int(Qt::Key_D) << int(Qt::ControlModifier | Qt::ShiftModifier)
            << QStringLiteral("Удалить слова из файла");
        QTest::newRow("Ctrl+Shift+K")
            << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::ShiftModifier)
            << QStringLiteral("Оставить общие слова с файлом");
    }
    void fileCommandKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, title);
        const QString path = dir_.filePath("words.txt");
        Write(path, "bee\r\nsky\r\n");
        AddWord("sky");
        dialogs->openAnswers.push_back(path);
        QTest::keyClick(window->WrdEdit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(dialogs->titles, QStringList{title});
        // Only an open and a union bring the file's other word in.
        QCOMPARE(Shown(*window).contains("bee"),
                 title.isEmpty() || title == QStringLiteral("Добавить слова из файла"));
        QVERIFY(Shown(*window).contains("sky") ||
                title == QStringLiteral("Удалить слова из файла"));
    }

    // Every key of every command in the table, pressed in the word field,
    // runs that command's button or action, and nothing else: a key the
    // table gave twice would run neither, as Qt drops an ambiguous one.
    void everyKeyRunsItsCommand_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QKeySequence>("key");
        for (const wordtrie::TCommand& command : wordtrie::Commands()) {
            // Add's Enter is the field's own, not a key of the window.
            if (command.reach != wordtrie::TCommand::TReach::Window) continue;
            for (const QKeySequence& key : command.keys)
                QTest::addRow("%s %s", command.name, qPrintable(key.toString()))
                    << QString::fromLatin1(command.name) << key;
        }
    }
    void everyKeyRunsItsCommand() {
        QFETCH(QString, name);
        QFETCH(QKeySequence, key);
        // Something to undo, and for a redo something undone.
        AddWord("sky");
        if (name == QLatin1String("RedoAction")) window->UndoClick();
        QList<QObject*> targets;
        for (const wordtrie::TCommand& command : wordtrie::Commands()) {
            QObject* target = command.place == wordtrie::TCommand::TPlace::Button
                                  ? static_cast<QObject*>(window->findChild<QPushButton*>(
                                        QLatin1String(command.name)))
                                  : wordtrie::CommandAction(window.get(), command.name);
            QVERIFY2(target, command.name);
            targets << target;
        }
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        QObject* expected = nullptr;
        for (qsizetype i = 0; i < targets.size(); ++i) {
            QObject* target = targets[i];
            auto* button = qobject_cast<QPushButton*>(target);
            spies.push_back(button ? std::make_unique<QSignalSpy>(button, &QPushButton::clicked)
                                   : std::make_unique<QSignalSpy>(qobject_cast<QAction*>(target),
                                                                  &QAction::triggered));
            if (wordtrie::Commands()[i].name == name) expected = target;
        }
        QVERIFY(expected);
        const QKeyCombination c = key[0];
        Qt::KeyboardModifiers modifiers = c.keyboardModifiers();
        if (c.key() == Qt::Key_Enter) modifiers |= Qt::KeypadModifier;
        window->WrdEdit->setFocus();
        QTest::keyClick(window->WrdEdit, c.key(), modifiers);
        for (qsizetype i = 0; i < targets.size(); ++i)
            QVERIFY2(spies[std::size_t(i)]->count() == (targets[i] == expected ? 1 : 0),
                     wordtrie::Commands()[i].name);
    }

    // No two commands share a key, nor a button's mnemonic, nor the view's
    // own Copy and Select all.
    void noTwoCommandsShareAKey() {
        QMap<QKeySequence, QString> owners;
        QStringList shared;
        const auto own = [&](const QKeySequence& key, const QString& owner) {
            if (owners.contains(key)) shared << key.toString() + ": " + owners[key] + ", " + owner;
            owners.insert(key, owner);
        };
        for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Copy))
            own(key, "Копировать");
        for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::SelectAll))
            own(key, "Выделить всё");
        for (const wordtrie::TCommand& command : wordtrie::Commands()) {
            for (const QKeySequence& key : command.keys) own(key, command.name);
            if (command.place == wordtrie::TCommand::TPlace::Button)
                own(window->findChild<QPushButton*>(QLatin1String(command.name))->shortcut(),
                    command.name);
        }
        QCOMPARE(shared, QStringList{});
    }

    // The mnemonic of each button presses it; the caption's words stay.
    void buttonMnemonics_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mnemonic");
        QTest::newRow("AddBtn") << "AddBtn"
                                << "&Добавить"
                                << "Alt+Д";
        QTest::newRow("DelBtn") << "DelBtn"
                                << "&Удалить"
                                << "Alt+У";
        QTest::newRow("OpenFileBtn") << "OpenFileBtn"
                                     << "&Открыть файл"
                                     << "Alt+О";
        QTest::newRow("MainBtn") << "MainBtn"
                                 << "&Найти слова"
                                 << "Alt+Н";
        QTest::newRow("SaveBtn") << "SaveBtn"
                                 << "&Сохранить"
                                 << "Alt+С";
        QTest::newRow("ClearBtn") << "ClearBtn"
                                  << "О&чистить"
                                  << "Alt+Ч";
    }
    void buttonMnemonics() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, mnemonic);
        auto* button = window->findChild<QPushButton*>(name);
        QVERIFY(button);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->accessibleName(), QString(text).remove('&'));
        QCOMPARE(button->shortcut(), QKeySequence(mnemonic));
        QSignalSpy clicked(button, &QPushButton::clicked);
        PressMnemonic(window->WrdEdit, mnemonic);
        QTRY_COMPARE(clicked.count(), 1);
    }

    // The tooltip and the screen reader's key binding of each button tell
    // its keys: the mnemonic, then the command's key.
    void buttonKeysTold_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("binding");
        QTest::newRow("AddBtn") << "AddBtn"
                                << "Enter"
                                << "Alt+Д;;Return";
        QTest::newRow("DelBtn") << "DelBtn"
                                << "Shift+Enter"
                                << "Alt+У;;Shift+Return";
        QTest::newRow("OpenFileBtn") << "OpenFileBtn"
                                     << "Ctrl+O"
                                     << "Alt+О;;Ctrl+O";
        QTest::newRow("MainBtn") << "MainBtn"
                                 << "Ctrl+Shift+F"
                                 << "Alt+Н;;Ctrl+Shift+F";
        QTest::newRow("SaveBtn") << "SaveBtn"
                                 << "Ctrl+S"
                                 << "Alt+С;;Ctrl+S";
        QTest::newRow("ClearBtn") << "ClearBtn"
                                  << "Ctrl+Shift+Delete"
                                  << "Alt+Ч;;Ctrl+Shift+Del";
    }
    void buttonKeysTold() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, binding);
        auto* button = window->findChild<QPushButton*>(name);
        QVERIFY(button);
        QVERIFY2(button->toolTip().endsWith(" (" + key + ")"), qPrintable(button->toolTip()));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(iface && iface->actionInterface());
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QString(button->text()).remove('&'));
        QAccessibleActionInterface* actions = iface->actionInterface();
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                 QStringList{binding});
        // The press action still presses it.
        QSignalSpy clicked(button, &QPushButton::clicked);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(clicked.count(), 1);
    }

    // The view's menu shows every command's key, and a screen reader reads
    // it as the item's key binding.
    void menuShowsKeys() {
        AddWord("sky");
        window->OutputMemo->setFocus();
        QMenu* menu = nullptr;
        QTimer::singleShot(0, this, [&menu, this] {
            menu = window->OutputMemo->findChild<QMenu*>("OutputMemoMenu");
            if (menu) menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                window->OutputMemo->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(window->OutputMemo, &event);
        QVERIFY(menu);
        QStringList withoutKey;
        int items = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            ++items;
            if (action->shortcut().isEmpty() || !action->isShortcutVisibleInContextMenu())
                withoutKey << action->text();
        }
        QCOMPARE(items, 8);
        QCOMPARE(withoutKey, QStringList{});
    }

    // F1 shows every command with its keys, in a box of the window.
    void helpShowsTheKeys() {
        QTest::keyClick(window->WrdEdit, Qt::Key_F1);
        auto* box = qobject_cast<QMessageBox*>(ModalBox());
        QVERIFY(box);
        QCOMPARE(box->objectName(), QStringLiteral("HelpBox"));
        QCOMPARE(box->parentWidget(), window.get());
        const QString text = box->text();
        for (const char* line :
             {"Добавить: Enter в поле слова, Alt+Д", "Удалить: Shift+Enter, Alt+У",
              "Найти слова: Ctrl+Shift+F, Alt+Н", "Очистить: Ctrl+Shift+Delete, Alt+Ч",
              "Открыть файл: Ctrl+O, Alt+О", "Сохранить: Ctrl+S, Alt+С", "Отменить: Ctrl+Z",
              "Повторить: Ctrl+Shift+Z, Ctrl+Y", "Добавить слова из файла…: Ctrl+Shift+O",
              "Удалить слова из файла…: Ctrl+Shift+D",
              "Оставить общие слова с файлом…: Ctrl+Shift+K", "Сохранить копию…: Ctrl+Shift+S",
              "Справка: F1", "Закрыть окно: Ctrl+Q, Ctrl+W", "Ctrl+Home, Ctrl+End"})
            QVERIFY2(text.contains(QString::fromUtf8(line)), line);
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<QMessageBox*>("HelpBox"));
        QVERIFY(window->isVisible());
    }

    // Ctrl+Q and Ctrl+W close the window by way of the close question.
    void quitKeysAsk_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W);
    }
    void quitKeysAsk() {
        QFETCH(int, key);
        AddWord("sky");
        QTest::keyClick(window->WrdEdit, Qt::Key(key), Qt::ControlModifier);  // Отмена
        QCOMPARE(dialogs->saveQuestions, 1);
        QVERIFY(window->isVisible());
        dialogs->saveChangesAnswers.push_back(TFakeDialogs::Answer::Discard);
        QTest::keyClick(window->OutputMemo, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(dialogs->saveQuestions, 2);
        QTRY_VERIFY(!window->isVisible());
    }

    // The close question's answers have their mnemonics, and each one
    // answers it.
    void closeQuestionMnemonics_data() {
        QTest::addColumn<QString>("mnemonic");
        QTest::addColumn<int>("answer");
        QTest::newRow("Alt+С") << "Alt+С" << int(TFakeDialogs::Answer::Save);
        QTest::newRow("Alt+Н") << "Alt+Н" << int(TFakeDialogs::Answer::Discard);
        QTest::newRow("Alt+О") << "Alt+О" << int(TFakeDialogs::Answer::Cancel);
    }
    void closeQuestionMnemonics() {
        QFETCH(QString, mnemonic);
        QFETCH(int, answer);
        wordtrie::TQtDialogs real(window.get());
        QStringList texts;
        QTimer boxes;
        connect(&boxes, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !texts.isEmpty()) return;
            for (QAbstractButton* b : box->buttons()) texts << b->text();
            // Keys go to the active window only.
            box->activateWindow();
            if (!QTest::qWaitForWindowActive(box)) return box->reject();
            PressMnemonic(box->focusWidget() ? box->focusWidget() : box, mnemonic);
        });
        boxes.start(50);
        QCOMPARE(int(real.AskSaveChanges()), answer);
        texts.sort();
        QCOMPARE(texts, (QStringList{"&Не сохранять", "&Отмена", "&Сохранить"}));
    }
};

QTEST_MAIN(KeysTest)
#include "KeysTest.moc"
