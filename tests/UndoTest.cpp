// Undo and redo of the set through the real window: the step of every
// command, the commands that make none, the keys wherever the focus is, the
// view's context menu, and the history's memory limits.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <limits>
#include <map>

#include "LineView.h"
#include "UMain.h"
#include "UTrie.h"
#include "UndoActions.h"
#include "UndoHistory.h"
#include "WindowTestSupport.h"

using wordtrie::TMainFrm;

namespace {

const QString kNoUndo = QStringLiteral(
    "Недостаточно памяти, чтобы запомнить эту команду для отмены: отменить её и прежние "
    "команды больше нельзя. Набор слов цел.");
// 10,000 words of four letters without a, o and e, in a shuffled order, and
// three with them.
QByteArray BaseList() {
    // Each index into these ten letters stands for one decimal digit, so a four-digit number
    // becomes a four-letter word with none of a, o or e.
    static constexpr char kLetters[] = "bcdfghijkl";
    QByteArrayList words;
    for (int i = 0; i < 10000; ++i) {
        QByteArray w;
        // n takes its digits from the lowest up and each is prepended, so the word spells n from
        // its highest digit down. For i = 1, n = 7919 gives "jlcl"; i = 0 gives "bbbb". As 7919
        // and 10000 share no factor, n runs through every value 0 to 9999 exactly once, so the
        // 10,000 words are all different.
        for (int n = (i * 7919) % 10000, k = 0; k < 4; ++k, n /= 10) w.prepend(kLetters[n % 10]);
        words << w;
    }
    words << "cat"
          << "dog"
          << "tea";
    // Every line, the last one too, ends in "\r\n".
    return words.join("\r\n") + "\r\n";
}

}  // namespace

// The window, the recorded dialogs and helpers such as Open, AddWord, Shown, Read and Write come
// from TTestWindow, inherited privately.
class UndoTest : public QObject, private TTestWindow {
    Q_OBJECT

    QTemporaryDir dir_;

    // Every file lives in one temporary folder shared by all test functions, so a name used again
    // is simply rewritten with the new bytes.
    QString File(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        Write(path, bytes);
        return path;
    }

    // All that an undo must bring back: the set itself, the view, the file.
    struct TFull {
        QStringList set;
        QStringList shown;
        QString currentFile;
        // The defaulted comparison is member by member, so an undo counts as exact only if the
        // set, the view's lines and the file name all match.
        bool operator==(const TFull&) const = default;
    };
    TFull Full() {
        // The set is read from the trie itself, apart from the view, so a view that merely looks
        // right cannot hide a wrong set.
        wordtrie::TStringList listing;
        window->Document().Trie().ShowIn(listing);
        QStringList set;
        for (const std::string& w : listing.ToVector()) set << QString::fromStdString(w);
        return {set, Shown(*window), window->Document().CurrentFile()};
    }

    bool InSight(qsizetype line) const {
        const auto top = static_cast<qsizetype>(window->OutputMemo->TopRow());
        // A line is in sight when it lies in [top, top + page step): with the top at 4990 and a
        // page of 20 lines, that is 4990 to 5009.
        return line >= top && line < top + window->OutputMemo->verticalScrollBar()->pageStep();
    }
    // Where `word` is in the view, or would be.
    qsizetype PlaceOf(const QString& word) const {
        const QStringList shown = Shown(*window);
        // lower_bound relies on the view's lines being in sorted order. For a word not shown it
        // gives the line it would take.
        return std::lower_bound(shown.begin(), shown.end(), word) - shown.begin();
    }

    // The keys as the user presses them, in the widget that has the focus.
    static void Key(int key, Qt::KeyboardModifiers modifiers) {
        QWidget* focus = QApplication::focusWidget();
        // QVERIFY returns from this function on failure, which is why Key returns nothing.
        QVERIFY(focus);
        // Going through the focused widget lets the shortcut travel the same way a real key press
        // would, and not straight to an action.
        QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
    }
    static void Undo() { Key(Qt::Key_Z, Qt::ControlModifier); }
    static void Redo() { Key(Qt::Key_Y, Qt::ControlModifier); }

    void Type(const QString& text) { window->WrdEdit->setText(text); }

    // Opens the view's context menu with a right click, reads its items
    // ("text\tshortcut", " (off)" when greyed out), and picks `pick`.
    QStringList Menu(const QString& pick = {}) {
        QStringList seen;
        // A zero-delay timer makes the lambda run from the event loop only once the right click
        // below has been sent and the popup is up. `seen` is captured by reference, which is sound
        // only because Menu waits at the end until the popup has closed.
        QTimer::singleShot(0, this, [&, pick] {
            QMenu* menu = nullptr;
            // QTRY_VERIFY polls until a popup appears. The assignment inside keeps the menu for
            // the rest of the lambda.
            QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    seen << a->text() + '\t' + a->shortcut().toString() +
                                (a->isEnabled() ? "" : " (off)");
            // A screen reader sees the same items, greyed out alike.
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(menu);
            QVERIFY(reader);
            QStringList heard;
            for (int i = 0; i < reader->childCount(); ++i) {
                QAccessibleInterface* item = reader->child(i);
                if (item->role() != QAccessible::MenuItem) continue;
                const QString name = item->text(QAccessible::Name);
                if (name.isEmpty()) continue;  // a separator
                heard << name + '\t' + item->text(QAccessible::Accelerator) +
                             (item->state().disabled ? " (off)" : "");
            }
            // Both lists use the same "text\tshortcut (off)" form, so any difference between what
            // is drawn and what is heard makes the comparison fail.
            QCOMPARE(heard, seen);
            for (QAction* a : menu->actions())
                if (a->text() == pick && a->isEnabled())
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            // With nothing picked, or the pick greyed out, the menu is still open and is closed
            // here so that the wait below can end.
            if (QApplication::activePopupWidget() == menu) menu->close();
        });
        ClickThroughWindow(window->OutputMemo->viewport(), Qt::RightButton, QPoint(20, 5));
        // The lambda is called on the spot because QTRY_VERIFY expands to a bare return, which
        // would not compile inside this QStringList-returning function.
        [] { QTRY_VERIFY(!QApplication::activePopupWidget()); }();
        // The items are read before the pick is clicked, so they show the menu as it stood before
        // that command.
        return seen;
    }

private slots:
    // Each test function gets a new window, and cleanup removes it, so neither history nor dialogs
    // carry over from one function to the next.
    void init() { QVERIFY(Create()); }
    void cleanup() { Destroy(); }

    // --- Each command, undone and redone ---

    void eachCommandUndoesAndRedoesExactly_data() {
        QTest::addColumn<QString>("command");
        // An empty word means the view must be at its top line after undo and redo.
        QTest::addColumn<QString>("word");  // kept in sight after undo and redo
        QTest::newRow("add") << "add"
                             << "gggbz";
        QTest::newRow("add by Enter") << "enter"
                                      << "bbbbb";
        QTest::newRow("delete") << "delete"
                                << "cccc";
        QTest::newRow("find words") << "find"
                                    << "";
        QTest::newRow("clear") << "clear"
                               << "";
        QTest::newRow("open") << "open"
                              << "";
        QTest::newRow("open bringing the empty word") << "open empty word"
                                                      << "";
        QTest::newRow("open skipping lines") << "open skipping"
                                             << "";
        QTest::newRow("open from the command line") << "open named"
                                                    << "";
    }
    void eachCommandUndoesAndRedoesExactly() {
        QFETCH(QString, command);
        QFETCH(QString, word);
        const QString base = File("base.txt", BaseList());
        Open(base);
        // The 10,000 made-up words and cat, dog and tea.
        QCOMPARE(Shown(*window).size(), 10003);
        const QString other = File("other.txt", "zebra\nsky\n");
        const QString emptyWord = File("emptyword.txt", "sky\n\n");
        // Opening this file leaves the window without a current file name, which the checks below
        // assert.
        const QString skipping = File("skipping.txt", "sky\nSky\n");
        const std::map<QString, std::function<void()>> commands = {
            {"add", [&] { AddWord(word); }},
            {"enter",
             [&] {
                 window->WrdEdit->setFocus();
                 window->WrdEdit->clear();
                 QTest::keyClicks(window->WrdEdit, word);
                 QTest::keyClick(window->WrdEdit, Qt::Key_Return);
             }},
            {"delete",
             [&] {
                 Type(word);
                 window->DelBtn->click();
             }},
            {"find", [&] { window->MainBtn->click(); }},
            {"clear", [&] { window->ClearBtn->click(); }},
            {"open", [&] { Open(other); }},
            {"open empty word", [&] { Open(emptyWord); }},
            {"open skipping", [&] { Open(skipping); }},
            {"open named", [&] { window->OpenNamedFile(other); }},
        };
        // Scrolled away from the top, so that "the top" shows.
        window->OutputMemo->ScrollToLine(5000);
        window->WrdEdit->setFocus();
        // Focus moves asynchronously, so this waits until the field really has it.
        QTRY_COMPARE(QApplication::focusWidget(), window->WrdEdit);

        const TFull before = Full();
        commands.at(command)();
        const TFull after = Full();
        // A command that changed nothing would make the comparisons below pass without showing
        // anything.
        QVERIFY(after != before);
        if (command == "open skipping") QVERIFY(after.currentFile.isEmpty());
        // Counted after the command, so only a dialog raised by undo or redo would change these
        // numbers.
        const qsizetype messages = dialogs->messages.size(), errors = dialogs->errors.size();
        const auto viewAsAfterACommand = [&] {
            if (word.isEmpty())
                QCOMPARE(window->OutputMemo->TopRow(), std::size_t{0});
            else
                QVERIFY(InSight(PlaceOf(word)));
        };

        window->WrdEdit->setFocus();
        Undo();
        QCOMPARE(Full(), before);
        viewAsAfterACommand();
        // Scrolling away again before redo makes sure redo sets the view itself and does not just
        // inherit where undo left it.
        window->OutputMemo->ScrollToLine(5000);
        Redo();
        QCOMPARE(Full(), after);
        viewAsAfterACommand();
        // And back once more: each way keeps what the other needs.
        Undo();
        QCOMPARE(Full(), before);
        Redo();
        QCOMPARE(Full(), after);
        QCOMPARE(dialogs->messages.size(), messages);  // undo and redo are silent
        QCOMPARE(dialogs->errors.size(), errors);
        // The open of base, and this.
        QCOMPARE(window->Document().History().UndoCount(), std::size_t{2});
    }

    // The set comes back with the file it belonged to: a save after undoing
    // an open goes to the file opened before it.
    void aSaveAfterUndoingAnOpenGoesToTheFileBefore() {
        const QString first = File("first.txt", "dog\ncat\n");
        const QString second = File("second.txt", "sky\n");
        Open(first);
        Open(second);
        Undo();
        QCOMPARE(window->Document().CurrentFile(), first);
        window->SaveBtn->click();
        // The save writes the first file's set sorted with CRLF ends, and leaves the second file
        // untouched.
        QCOMPARE(Read(first), QByteArray("cat\r\ndog\r\n"));
        QCOMPARE(Read(second), QByteArray("sky\n"));
        Undo();
        // The second undo takes back the first open, so the set is empty with no file at all.
        QVERIFY(window->Document().CurrentFile().isEmpty());
        QVERIFY(Shown(*window).isEmpty());
        window->SaveBtn->click();  // asks for a name: cancelled
        QCOMPARE(dialogs->saveDialogs, 1);
    }

    // --- The keys ---

    void theKeysWorkWhereverTheFocusIs_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("word field") << "WrdEdit";
        QTest::newRow("view") << "OutputMemo";
        QTest::newRow("a button") << "ClearBtn";
    }
    void theKeysWorkWhereverTheFocusIs() {
        QFETCH(QString, focus);
        window->WrdEdit->setFocus();
        QTest::keyClicks(window->WrdEdit, "sk");
        // With nothing to undo the keys do nothing, in the field too.
        Undo();
        // The field's own undo would have removed the typed "sk". The window's undo with an empty
        // history leaves it alone.
        QCOMPARE(window->WrdEdit->text(), QStringLiteral("sk"));
        QTest::keyClicks(window->WrdEdit, "y");
        QTest::keyClick(window->WrdEdit, Qt::Key_Return);
        // The "x" stays in the field so that a Ctrl+Z taken by the field's typing would show as a
        // changed text.
        QTest::keyClicks(window->WrdEdit, "x");  // typing the field itself could undo
        auto* target = window->findChild<QWidget*>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        Key(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(Shown(*window).isEmpty());
        // Ctrl+Shift+Z redoes just as Ctrl+Y does below.
        Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Shown(*window), QStringList{"sky"});
        Key(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(Shown(*window).isEmpty());
        Key(Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(Shown(*window), QStringList{"sky"});
        // The keys went to the set, not to the field's typing.
        QCOMPARE(window->WrdEdit->text(), QStringLiteral("skyx"));
        QCOMPARE(QApplication::focusWidget(), target);
        QVERIFY(dialogs->messages.isEmpty());
    }

    // --- What makes no step ---

    void commandsThatChangeNothingMakeNoStep_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("command");
        QTest::newRow("add of a word in the set") << QByteArray("sky\nfly\n") << "add sky";
        // mid(4) leaves a single space as the word.
        QTest::newRow("add of an empty word") << QByteArray("sky\n") << "add  ";
        QTest::newRow("add of a refused word") << QByteArray("sky\n") << "add Sky";
        QTest::newRow("delete of a missing word") << QByteArray("sky\n") << "delete cow";
        QTest::newRow("delete of a word's beginning") << QByteArray("sky\n") << "delete sk";
        // mid(7) leaves an empty word.
        QTest::newRow("delete of an empty word") << QByteArray("sky\n") << "delete ";
        QTest::newRow("find words keeping every word") << QByteArray("sky\nfly\n") << "find";
        QTest::newRow("clear of an empty set") << QByteArray("\n") << "clear";
        QTest::newRow("cancelled open") << QByteArray("sky\n") << "cancel";
        QTest::newRow("open of a missing file") << QByteArray("sky\n") << "missing";
        QTest::newRow("open of a folder") << QByteArray("sky\n") << "folder";
        QTest::newRow("open of the same file again") << QByteArray("sky\n") << "reopen";
        QTest::newRow("save") << QByteArray("sky\n") << "save";
    }
    void commandsThatChangeNothingMakeNoStep() {
        QFETCH(QByteArray, list);
        QFETCH(QString, command);
        const QString file = File("list.txt", list);
        Open(file);
        AddWord("zzz");
        // Now the open is the only undo step and the add of zzz the only redo step. Both counts
        // must still be 1 afterwards, which shows the command neither recorded a step nor dropped
        // the redo.
        Undo();  // one step to undo, one to redo
        const TFull before = Full();
        if (command.startsWith("add ")) {
            AddWord(command.mid(4));
        } else if (command.startsWith("delete ")) {
            Type(command.mid(7));
            window->DelBtn->click();
        } else if (command == "find") {
            window->MainBtn->click();
        } else if (command == "clear") {
            window->ClearBtn->click();
        } else if (command == "cancel") {
            dialogs->openAnswers.push_back(std::nullopt);
            window->OpenFileBtn->click();
        } else if (command == "missing") {
            Open(dir_.filePath("no/such.txt"));
        } else if (command == "folder") {
            Open(dir_.path());
        } else if (command == "reopen") {
            Open(file);
        } else if (command == "save") {
            window->SaveBtn->click();
            // Save writes the set with CRLF line ends, which for these one-word lists is the list
            // with "\n" replaced.
            QCOMPARE(Read(file), QByteArray(list).replace("\n", "\r\n"));
        }
        QCOMPARE(Full(), before);
        QCOMPARE(window->Document().History().UndoCount(), std::size_t{1});
        QCOMPARE(window->Document().History().RedoCount(), std::size_t{1});
        // Only the open is left to undo, so the set and the file name both go back to empty.
        Undo();  // the open
        QVERIFY(Shown(*window).isEmpty());
        QVERIFY(window->Document().CurrentFile().isEmpty());
    }

    void aNewCommandDropsTheRedoSteps() {
        // Trace: after bb, cc, dd, two undos leave {bb} with cc and dd to redo. Adding ff drops
        // both, and a redo then has nothing to do.
        for (const char* w : {"bb", "cc", "dd"}) AddWord(w);
        Undo();
        Undo();
        QCOMPARE(window->Document().History().RedoCount(), std::size_t{2});
        AddWord("ff");
        QCOMPARE(window->Document().History().RedoCount(), std::size_t{0});
        Redo();  // nothing to redo
        QCOMPARE(Shown(*window), (QStringList{"bb", "ff"}));
        Undo();
        QCOMPARE(Shown(*window), QStringList{"bb"});
        Undo();
        QVERIFY(Shown(*window).isEmpty());
        Undo();  // nothing left
        QVERIFY(Shown(*window).isEmpty());
        // Two redos bring back only bb and ff, since cc and dd are no longer in the history.
        Redo();
        Redo();
        QCOMPARE(Shown(*window), (QStringList{"bb", "ff"}));
    }

    // --- The context menu ---

    void theMenuOffersUndoAndRedoGreyedOutWhenThereIsNone() {
        const QString undo = "Отменить\tCtrl+Z", redo = "Повторить\tCtrl+Shift+Z";
        const QString copy = "Копировать\tCtrl+C (off)", all = "Выделить всё\tCtrl+A";
        // The file commands follow undo and redo, always there.
        const QStringList files{"Добавить слова из файла…\tCtrl+Shift+O",
                                "Удалить слова из файла…\tCtrl+Shift+D",
                                "Оставить общие слова с файлом…\tCtrl+Shift+K",
                                "Сохранить копию…\tCtrl+Shift+S"};
        // The expected order is undo, redo, the four file commands, copy, then select all.
        const auto menu = [&](const QString& u, const QString& r, const QString& c,
                              const QString& a) {
            return QStringList{u, r} + files + QStringList{c, a};
        };
        // With an empty window everything is greyed out except the file commands.
        QCOMPARE(Menu(), menu(undo + " (off)", redo + " (off)", copy, all + " (off)"));
        AddWord("sky");  // selected, so it can be copied
        // The items are read before undo is picked, so they show the state with "sky" still added.
        QCOMPARE(Menu("Отменить"), menu(undo, redo + " (off)", "Копировать\tCtrl+C", all));
        QVERIFY(Shown(*window).isEmpty());
        // The undone "sky" is gone, so undo, copy and select all are greyed out and only redo is
        // offered.
        QCOMPARE(Menu("Повторить"), menu(undo + " (off)", redo, copy, all + " (off)"));
        QCOMPARE(Shown(*window), QStringList{"sky"});
        AddWord("fly");
        Undo();
        // With one step to undo and one to redo, both are offered at once.
        QCOMPARE(Menu(), menu(undo, redo, copy, all));
    }

    // --- Memory ---

    void withoutMemoryForAStepTheCommandStillRuns() {
        const QString base = File("base.txt", BaseList());
        window->Document().History().SetStepLimit(1000);
        Open(base);  // the empty set before fits, but the history can go on
        QCOMPARE(window->Document().History().UndoCount(), std::size_t{1});
        window->MainBtn->click();  // the 10,003 words do not fit
        // The command goes ahead and only the message says that its step could not be kept.
        QCOMPARE(dialogs->messages, QStringList{kNoUndo});
        QCOMPARE(Shown(*window).size(), 10000);  // the command ran
        // The history is emptied here, so nothing older can be undone either.
        QVERIFY(!window->Document().History().CanUndo());
        Undo();
        QCOMPARE(Shown(*window).size(), 10000);
        // A step small enough fits again, so undo and redo work for this add.
        AddWord("sky");  // the history starts again
        Undo();
        QCOMPARE(Shown(*window).size(), 10000);
        Redo();
        QCOMPARE(Shown(*window).size(), 10001);
        // Undo and redo of a bulk step take no memory of their own: the
        // view and the step swap their listings.
        window->Document().History().SetStepLimit(std::numeric_limits<std::size_t>::max());
        Open(File("small.txt", "cat\n"));
        // With a limit of zero the swaps still work, which shows that undo and redo of this open
        // ask for no memory of their own.
        window->Document().History().SetStepLimit(0);
        Undo();
        QCOMPARE(Shown(*window).size(), 10001);
        // Undo brings back the file name of the set as well as its words.
        QCOMPARE(window->Document().CurrentFile(), base);
        Redo();
        QCOMPARE(Shown(*window), QStringList{"cat"});
        Undo();
        QCOMPARE(Shown(*window).size(), 10001);
        // Still only the message raised by Find words: these swaps raised none.
        QCOMPARE(dialogs->messages.size(), 1);
        // A word too long for the memory left.
        window->Document().History().SetStepLimit(2);
        AddWord("fly");
        QCOMPARE(dialogs->messages.last(), kNoUndo);
        QVERIFY(Shown(*window).contains("fly"));
        // As with Find words, the add went ahead but the history was emptied.
        QVERIFY(!window->Document().History().CanUndo());
    }

    void theHistoryKeepsToItsBudgetDroppingTheOldestSteps() {
        QByteArrayList words;
        // Ten words, each 1,000 copies of a single letter from b to k.
        for (char c = 'b'; c <= 'k'; ++c) words << QByteArray(1000, c);
        Open(File("long.txt", words.join('\n')));
        // The list's 10,000 bytes make it 40,000.
        window->Document().History().SetBudgetFloor(4000);
        QCOMPARE(window->Document().History().UndoCount(), std::size_t{1});
        for (const QByteArray& w : words) {
            Type(QString::fromLatin1(w));
            window->DelBtn->click();
        }
        QVERIFY(Shown(*window).isEmpty());
        // With the list empty, 4,000 bytes hold the last three Deletes.
        QCOMPARE(window->Document().History().UndoCount(), std::size_t{3});
        QVERIFY(window->Document().History().Bytes() <= window->Document().History().Budget());
        // Only three steps are kept, so the first three undos bring back k, j and i and the last
        // two find nothing to undo.
        for (int i = 0; i < 5; ++i) Undo();
        QCOMPARE(Shown(*window),
                 (QStringList{QString(1000, 'i'), QString(1000, 'j'), QString(1000, 'k')}));
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot as a test, with init and cleanup
// around each.
QTEST_MAIN(UndoTest)
#include "UndoTest.moc"
