// The view on its own, on a real X server: wrapping known from the longest
// line, scrolling a line into sight on a list of 10,000 lines, the caret and
// the keys that move it, and the text interface screen readers read.
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <string>

#include "LineView.h"

using wordtrie::TLineChange;
using wordtrie::TLineView;

namespace {

// Line i: "w" and i in letters, so lines differ and sort as they come.
std::string ShortLine(int i) {
    std::string line = "w";
    for (int k = 0; k < 4; ++k, i /= 26) line.insert(1, 1, static_cast<char>('a' + i % 26));
    return line;
}

// A place as "line:column", to compare and to read in a failure.
QString At(TLineView::TPos pos) {
    return QStringLiteral("%1:%2").arg(pos.line).arg(pos.column);
}

TLineView::TPos PosOf(const QString& at) {
    const QStringList parts = at.split(QLatin1Char(':'));
    return {parts.value(0).toULongLong(), parts.value(1).toULongLong()};
}

// The four words most cases use: offsets apple 0, kiwi 6, sky 11, zebra 15.
const QStringList kWords = {"apple", "kiwi", "sky", "zebra"};

}  // namespace

class LineViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TLineView> view;

    void Fill(int count, int longEvery) {
        view->Lines().Clear();
        for (int i = 0; i < count; ++i) {
            std::string line = ShortLine(i);
            if (longEvery > 0 && i % longEvery == longEvery - 1) line += std::string(400, 'q');
            view->Lines().Add(line);
        }
    }

    void FillWords(const QStringList& words) {
        view->Lines().Clear();
        for (const QString& word : words) view->Lines().Add(word.toStdString());
        view->ShowChange(TLineChange::Reset());
    }

    int Page() const { return view->verticalScrollBar()->pageStep(); }

    // Whether the caret is drawn: the colour of its middle on a fresh paint.
    bool CaretDrawn() {
        const QRect caret = view->CaretRect();
        if (caret.isEmpty()) return false;
        const QImage image = view->viewport()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QColor seen =
            image.pixelColor(QPointF(caret.left(), caret.center().y()).toPoint() * ratio);
        return seen == view->palette().color(QPalette::Text);
    }

    // Opens the view's menu with `key`, or with the window system's menu
    // event when it is empty, and gives back where it appeared, or
    // a null point when none did.
    QPoint MenuPosFor(const QKeySequence& key, QString* active) {
        QPoint seen;
        QTimer::singleShot(0, this, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                seen = menu->geometry().topLeft();
                if (menu->activeAction()) *active = menu->activeAction()->text();
                menu->close();
            }
        });
        if (key.isEmpty()) {
            // As the window system sends the menu key, at the pointer.
            const QPoint pointer = view->mapFromGlobal(QCursor::pos());
            QContextMenuEvent event(QContextMenuEvent::Keyboard, pointer, QCursor::pos());
            QApplication::sendEvent(view.get(), &event);
        } else {
            QTest::keySequence(view.get(), key);
        }
        QApplication::processEvents();  // the timer comes here if no menu ran a loop
        return seen;
    }

    // The line under the top row, as a double click there selects it.
    QString LineAtTop() {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 3));
        return view->SelectedText();
    }

private slots:
    void init() {
        QGuiApplication::styleHints()->setCursorFlashTime(0);  // a caret that stays drawn
        view = std::make_unique<TLineView>();
        view->resize(273, 473);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        view->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QTRY_VERIFY(view->hasFocus());
    }
    void cleanup() { view.reset(); }

    void rowsFollowTheLongestLine() {
        Fill(10000, 0);
        QCOMPARE(view->RowCount(), std::size_t{10000});
        // One long line at the very end wraps: every row is counted.
        view->Lines().Add(std::string(400, 'q'));
        QVERIFY(view->RowCount() > 10002);
        // A new list of short lines forgets the long one.
        Fill(10000, 0);
        QCOMPARE(view->RowCount(), std::size_t{10000});
    }

    void scrollToLineBringsItIntoSight_data() {
        QTest::addColumn<int>("longEvery");
        QTest::addColumn<int>("line");
        for (int longEvery : {0, 97}) {
            for (int line : {0, 1, 4321, 9000, 9998, 9999}) {
                const QByteArray name =
                    QByteArray(longEvery ? "wrapping " : "plain ") + QByteArray::number(line);
                QTest::newRow(name.constData()) << longEvery << line;
            }
        }
    }
    void scrollToLineBringsItIntoSight() {
        QFETCH(int, longEvery);
        QFETCH(int, line);
        Fill(10000, longEvery);
        view->ScrollToLine(static_cast<std::size_t>(line));
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const std::size_t rows = view->RowCount();
        const std::size_t page = static_cast<std::size_t>(view->verticalScrollBar()->pageStep());
        if (view->TopRow() + page < rows) {
            // Not at the end: the line is the one at the top.
            const std::string expected =
                ShortLine(line) +
                (longEvery && line % longEvery == longEvery - 1 ? std::string(400, 'q') : "");
            QCOMPARE(LineAtTop(), QString::fromStdString(expected));
        } else {
            // Near the end the view stops at its last page, which holds the line.
            QCOMPARE(view->TopRow() + page, rows);
            QVERIFY(line >= 9000);
        }
        // Scrolling changes nothing in the list.
        QCOMPARE(view->Lines().AsList().Count(), std::size_t{10000});
    }

    void wordCountInRussian_data() {
        QTest::addColumn<qulonglong>("count");
        QTest::addColumn<QString>("text");
        // The thousands as the Russian locale groups them.
        const QString group = QLocale(QLocale::Russian).groupSeparator();
        QTest::newRow("0") << 0ull << "0 слов";
        QTest::newRow("1") << 1ull << "1 слово";
        QTest::newRow("2") << 2ull << "2 слова";
        QTest::newRow("4") << 4ull << "4 слова";
        QTest::newRow("5") << 5ull << "5 слов";
        QTest::newRow("11") << 11ull << "11 слов";
        QTest::newRow("12") << 12ull << "12 слов";
        QTest::newRow("14") << 14ull << "14 слов";
        QTest::newRow("21") << 21ull << "21 слово";
        QTest::newRow("22") << 22ull << "22 слова";
        QTest::newRow("25") << 25ull << "25 слов";
        QTest::newRow("101") << 101ull << "101 слово";
        QTest::newRow("111") << 111ull << "111 слов";
        QTest::newRow("112") << 112ull << "112 слов";
        QTest::newRow("1000") << 1000ull << "1" + group + "000 слов";
        QTest::newRow("430182") << 430182ull << "430" + group + "182 слова";
        QTest::newRow("9301021") << 9301021ull << "9" + group + "301" + group + "021 слово";
    }
    void wordCountInRussian() {
        QFETCH(qulonglong, count);
        QFETCH(QString, text);
        QCOMPARE(wordtrie::WordCountText(count), text);
    }

    // --- The caret ---

    // Each key from a caret at `from`: where the caret and the anchor end.
    void caretKeys_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("caret");
        const auto row = [](const char* name, const char* from, const char* keys,
                            const char* anchor, const char* caret) {
            QTest::newRow(name) << from << QKeySequence(QString::fromLatin1(keys)) << anchor
                                << caret;
        };
        row("Down", "0:0", "Down", "1:0", "1:0");
        row("Down keeps its column over a short line", "0:5", "Down, Down, Down", "3:5", "3:5");
        row("Up keeps its column", "3:4", "Up, Up, Up", "0:4", "0:4");
        row("Up at the top", "0:2", "Up", "0:2", "0:2");
        row("Down at the bottom", "3:1", "Down", "3:1", "3:1");
        row("Shift+Down extends", "0:2", "Shift+Down", "0:2", "1:2");
        row("Shift+Up extends", "2:1", "Shift+Up, Shift+Up", "2:1", "0:1");
        row("a plain Down drops the selection", "0:0", "Shift+Down, Shift+Down, Down", "3:0",
            "3:0");
        row("Left within a word", "1:3", "Left", "1:2", "1:2");
        row("Left across a line end", "1:0", "Left", "0:5", "0:5");
        row("Left at the start", "0:0", "Left", "0:0", "0:0");
        row("Right within a word", "1:1", "Right", "1:2", "1:2");
        row("Right across a line end", "0:5", "Right", "1:0", "1:0");
        row("Right at the end", "3:5", "Right", "3:5", "3:5");
        row("Shift+Right across a line end", "0:4", "Shift+Right, Shift+Right", "0:4", "1:0");
        row("Left then Down takes the new column", "0:5", "Left, Down", "1:4", "1:4");
        row("Home", "2:2", "Home", "2:0", "2:0");
        row("End", "2:1", "End", "2:3", "2:3");
        row("Shift+End", "2:1", "Shift+End", "2:1", "2:3");
        row("Shift+Home", "2:2", "Shift+Home", "2:2", "2:0");
        row("Ctrl+Home", "3:2", "Ctrl+Home", "0:0", "0:0");
        row("Ctrl+End", "1:1", "Ctrl+End", "3:5", "3:5");
        row("Ctrl+Shift+Home", "2:1", "Ctrl+Shift+Home", "2:1", "0:0");
        row("Ctrl+Shift+End", "1:1", "Ctrl+Shift+End", "1:1", "3:5");
        row("Ctrl+Right to the next word", "0:2", "Ctrl+Right", "1:0", "1:0");
        row("Ctrl+Right on the last word", "3:1", "Ctrl+Right", "3:5", "3:5");
        row("Ctrl+Left to the word's start", "1:2", "Ctrl+Left", "1:0", "1:0");
        row("Ctrl+Left to the word before", "1:0", "Ctrl+Left", "0:0", "0:0");
    }
    void caretKeys() {
        QFETCH(QString, from);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, anchor);
        QFETCH(QString, caret);
        FillWords(kWords);
        view->Select(PosOf(from), PosOf(from));
        for (int i = 0; i < keys.count(); ++i)
            QTest::keyClick(view.get(), keys[i].key(), keys[i].keyboardModifiers());
        QCOMPARE(At(view->Anchor()), anchor);
        QCOMPARE(At(view->Cursor()), caret);
        QVERIFY(!view->CaretRect().isEmpty());
        QCOMPARE(view->Lines().Count(), std::size_t{4});  // keys never change the words
    }

    // Page keys move the caret and the view by a page of rows; the other
    // keys scroll only as far as the caret needs.
    void pageKeysAndScrolling() {
        Fill(10000, 0);
        const auto page = static_cast<std::size_t>(Page());
        QVERIFY(page > 2);
        view->ScrollToLine(0);
        view->Select({0, 2}, {0, 2});
        QTest::keyClick(view.get(), Qt::Key_PageDown);
        QCOMPARE(At(view->Cursor()), At({page, 2}));
        QCOMPARE(view->TopRow(), page);
        QTest::keyClick(view.get(), Qt::Key_PageDown, Qt::ShiftModifier);
        QCOMPARE(At(view->Anchor()), At({page, 2}));
        QCOMPARE(At(view->Cursor()), At({2 * page, 2}));
        QCOMPARE(view->TopRow(), 2 * page);
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        QCOMPARE(At(view->Cursor()), At({page, 2}));
        QVERIFY(!view->HasSelection());
        QCOMPARE(view->TopRow(), page);
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        QTest::keyClick(view.get(), Qt::Key_PageUp);  // past the top: the first line
        QCOMPARE(At(view->Cursor()), QStringLiteral("0:2"));
        QCOMPARE(view->TopRow(), std::size_t{0});

        // Down past the last row in sight scrolls by one row.
        for (std::size_t i = 0; i < page; ++i) QTest::keyClick(view.get(), Qt::Key_Down);
        QCOMPARE(At(view->Cursor()), At({page, 2}));
        QCOMPARE(view->TopRow(), std::size_t{1});
        QVERIFY(!view->CaretRect().isEmpty());

        QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(At(view->Cursor()), QStringLiteral("9999:5"));
        QCOMPARE(view->TopRow() + page, view->RowCount());
        QVERIFY(!view->CaretRect().isEmpty());
        QTest::keyClick(view.get(), Qt::Key_PageDown);  // at the end it stays
        QCOMPARE(At(view->Cursor()), QStringLiteral("9999:5"));
        QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(At(view->Cursor()), QStringLiteral("0:0"));
        QCOMPARE(view->TopRow(), std::size_t{0});

        // A caret scrolled out of sight by the wheel comes back with its key.
        view->ScrollToLine(5000);
        QVERIFY(view->CaretRect().isEmpty());
        QTest::keyClick(view.get(), Qt::Key_Down);
        QCOMPARE(At(view->Cursor()), QStringLiteral("1:0"));
        QCOMPARE(view->TopRow(), std::size_t{1});
    }

    // Where long lines wrap, Up and Down still go by a whole word, Page Down
    // by rows, and the caret stays in sight.
    void caretOverWrappedLines() {
        Fill(200, 4);  // lines 3, 7, 11, ... wrap over many rows
        const auto page = static_cast<std::size_t>(Page());
        QVERIFY(view->RowCount() > 200 + page);
        view->Select({2, 1}, {2, 1});
        QTest::keyClick(view.get(), Qt::Key_Down);
        QCOMPARE(At(view->Cursor()), QStringLiteral("3:1"));
        QTest::keyClick(view.get(), Qt::Key_Down);
        QCOMPARE(At(view->Cursor()), QStringLiteral("4:1"));
        QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
        // A page of rows lands inside a wrapped word, where it was in sight.
        for (int i = 0; i < 3; ++i) {
            const QRect before = view->CaretRect();
            const TLineView::TPos from = view->Cursor();
            QTest::keyClick(view.get(), Qt::Key_PageDown);
            QVERIFY(from < view->Cursor());
            QCOMPARE(view->CaretRect().top(), before.top());
        }
        for (const TLineView::TPos pos :
             {TLineView::TPos{7, 0}, TLineView::TPos{7, 300}, TLineView::TPos{7, 405}}) {
            view->Select(pos, pos);
            QTest::keyClick(view.get(), Qt::Key_Up);
            QTest::keyClick(view.get(), Qt::Key_Down);
            QCOMPARE(At(view->Cursor()), At(pos));
            QVERIFY2(!view->CaretRect().isEmpty(), qPrintable(At(pos)));
        }
    }

    // A click puts the caret where it lands; Shift+click extends from it.
    void clickPutsTheCaret() {
        FillWords(kWords);
        const QRect k = view->CharacterRect({1, 2});
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          k.center() - QPoint(k.width() / 4, 0));
        QCOMPARE(At(view->Cursor()), QStringLiteral("1:2"));
        QVERIFY(!view->HasSelection());
        QCOMPARE(view->CaretRect().left(), k.left());
        const QRect z = view->CharacterRect({3, 4});
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          z.center() + QPoint(z.width() / 4 + 1, 0));
        QCOMPARE(At(view->Anchor()), QStringLiteral("1:2"));
        QCOMPARE(At(view->Cursor()), QStringLiteral("3:5"));
        QCOMPARE(view->SelectedText(), QStringLiteral("wi\nsky\nzebra"));
        QTest::keyClick(view.get(), Qt::Key_Up);
        QCOMPARE(At(view->Cursor()), QStringLiteral("2:3"));
    }

    // After each kind of command the caret stands where the user looks next.
    void caretAfterEachChange_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("caret");
        QTest::addColumn<QString>("selected");
        using TKind = TLineChange::TKind;
        const QStringList three = {"apple", "sky", "zebra"};
        QTest::newRow("added: at it, selected") << three << int(TKind::Inserted) << "kiwi"
                                                << "1:0"
                                                << "kiwi";
        QTest::newRow("added first") << three << int(TKind::Inserted) << "ant"
                                     << "0:0"
                                     << "ant";
        QTest::newRow("added last") << three << int(TKind::Inserted) << "zoo"
                                    << "3:0"
                                    << "zoo";
        QTest::newRow("added to nothing") << QStringList() << int(TKind::Inserted) << "sky"
                                          << "0:0"
                                          << "sky";
        QTest::newRow("deleted: the word after it") << kWords << int(TKind::Removed) << "kiwi"
                                                    << "1:0"
                                                    << "";
        QTest::newRow("deleted the first") << kWords << int(TKind::Removed) << "apple"
                                           << "0:0"
                                           << "";
        QTest::newRow("deleted the last: the new last") << kWords << int(TKind::Removed) << "zebra"
                                                        << "2:0"
                                                        << "";
        QTest::newRow("deleted the only word") << QStringList{"sky"} << int(TKind::Removed) << "sky"
                                               << "0:0"
                                               << "";
        QTest::newRow("shrunk: the top") << kWords << int(TKind::Shrunk) << ""
                                         << "0:0"
                                         << "";
        QTest::newRow("reset: the top") << kWords << int(TKind::Reset) << ""
                                        << "0:0"
                                        << "";
        QTest::newRow("a word already there") << kWords << int(TKind::Nothing) << "sky"
                                              << "2:0"
                                              << "sky";
        QTest::newRow("a word not there: its place") << kWords << int(TKind::Nothing) << "lime"
                                                     << "2:0"
                                                     << "";
        QTest::newRow("a word past the last: the last") << kWords << int(TKind::Nothing) << "zoo"
                                                        << "3:0"
                                                        << "";
    }
    void caretAfterEachChange() {
        QFETCH(QStringList, before);
        QFETCH(int, kind);
        QFETCH(QString, word);
        QFETCH(QString, caret);
        QFETCH(QString, selected);
        using TKind = TLineChange::TKind;
        FillWords(before);
        // The caret somewhere else first, with a selection of its own.
        const std::size_t last = before.isEmpty() ? 0 : std::size_t(before.size() - 1);
        view->Select({last, 1}, {last, 2});
        const std::string w = word.toStdString();
        switch (TKind(kind)) {
            case TKind::Inserted:
                view->Lines().Insert(view->LowerBound(w), w);
                view->ShowChange(TLineChange::Inserted(w, view->LowerBound(w)));
                break;
            case TKind::Removed: {
                const std::size_t line = view->LowerBound(w);
                view->Lines().Erase(line);
                view->ShowChange(TLineChange::Removed(w, line));
            } break;
            case TKind::Shrunk:
                view->Lines().Erase(1);
                view->ShowChange(TLineChange::Shrunk());
                break;
            case TKind::Reset:
                FillWords({"dog", "emu"});
                break;
            case TKind::Nothing:
                view->ShowChange(TLineChange::Nothing(w, view->LowerBound(w)));
                break;
        }
        QCOMPARE(At(view->Cursor()), caret);
        QCOMPARE(view->SelectedText(), selected);
        QVERIFY(!view->CaretRect().isEmpty());
    }

    // On a long list the caret after a command is in sight with its word.
    void caretAfterAChangeIsInSight() {
        Fill(10000, 0);
        const std::string late = ShortLine(9000) + "z";
        view->Lines().Insert(view->LowerBound(late), late);
        view->ShowChange(TLineChange::Inserted(late, view->LowerBound(late)));
        QCOMPARE(At(view->Cursor()), QStringLiteral("9001:0"));
        QVERIFY(!view->CaretRect().isEmpty());
        const std::string early = ShortLine(100);
        const std::size_t earlyLine = view->LowerBound(early);
        view->Lines().Erase(earlyLine);
        view->ShowChange(TLineChange::Removed(early, earlyLine));
        QCOMPARE(At(view->Cursor()), QStringLiteral("100:0"));
        QVERIFY(!view->CaretRect().isEmpty());
        QTest::keyClick(view.get(), Qt::Key_Down);
        QCOMPARE(QString::fromStdString(std::string(view->Lines().Get(view->Cursor().line))),
                 QString::fromStdString(ShortLine(102)));
    }

    // Search as you type puts the caret at the start of the word it finds,
    // selected; the next key goes on from there.
    void searchPutsTheCaretAtTheWord() {
        FillWords(kWords);
        QTest::keyClicks(view.get(), QStringLiteral("sk"));
        QCOMPARE(At(view->Cursor()), QStringLiteral("2:0"));
        QCOMPARE(view->SelectedText(), QStringLiteral("sky"));
        QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(view->SelectedText(), QStringLiteral("ky"));
        QTest::keyClick(view.get(), Qt::Key_Down);
        QCOMPARE(At(view->Cursor()), QStringLiteral("3:1"));
        QVERIFY(!view->HasSelection());
    }

    // The keyboard's menu opens below the caret, wherever the pointer is;
    // with the caret out of sight, at the view's corner.
    void menuKeysOpenTheMenuAtTheCaret_data() {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<bool>("caretInSight");
        QTest::newRow("Shift+F10") << QKeySequence(Qt::SHIFT | Qt::Key_F10) << true;
        QTest::newRow("Menu") << QKeySequence(Qt::Key_Menu) << true;
        QTest::newRow("Shift+F10, caret out of sight")
            << QKeySequence(Qt::SHIFT | Qt::Key_F10) << false;
        QTest::newRow("Menu, caret out of sight") << QKeySequence(Qt::Key_Menu) << false;
        QTest::newRow("the window system's menu event") << QKeySequence() << true;
        QTest::newRow("the window system's menu event, caret out of sight")
            << QKeySequence() << false;
    }
    void menuKeysOpenTheMenuAtTheCaret() {
        QFETCH(QKeySequence, key);
        QFETCH(bool, caretInSight);
        Fill(1000, 0);
        view->Select({3, 2}, {3, 2});
        if (!caretInSight) view->ScrollToLine(500);
        // The pointer far from both places.
        QCursor::setPos(view->screen()->geometry().bottomRight() - QPoint(5, 5));
        const QRect caret = view->CaretRect();
        QCOMPARE(caret.isEmpty(), !caretInSight);
        const QPoint expected =
            caretInSight ? view->viewport()->mapToGlobal(caret.bottomLeft() + QPoint(0, 1))
                         : view->mapToGlobal(QPoint(0, 0));
        QString active;
        QCOMPARE(MenuPosFor(key, &active), expected);
        // Highlighted, so that a screen reader says it.
        QCOMPARE(active, QStringLiteral("Выделить всё"));  // nothing selected to copy
        // The mouse's menu still opens at the pointer.
        const QPoint at(40, 30);
        QPoint seen;
        QTimer::singleShot(0, this, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                seen = menu->geometry().topLeft();
                menu->close();
            }
        });
        QContextMenuEvent mouse(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &mouse);
        QCOMPARE(seen, view->viewport()->mapToGlobal(at));
    }

    // The caret is drawn while the view has the focus, and blinks at the
    // platform's pace.
    void caretIsDrawnWithTheFocus() {
        FillWords(kWords);
        view->Select({2, 3}, {2, 3});  // after "sky", on the background
        QVERIFY(CaretDrawn());
        view->clearFocus();
        QTRY_VERIFY(!view->hasFocus());
        QVERIFY(!CaretDrawn());
        QGuiApplication::styleHints()->setCursorFlashTime(200);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTRY_VERIFY(!CaretDrawn());
        QTRY_VERIFY(CaretDrawn());
    }

    // What a screen reader reads at an offset: the word (the line), or the
    // character; before and after it, the neighbours; and the attribute run. Offsets of
    // "apple\nkiwi\nsky\nzebra".
    void textAtOffsets_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("boundary");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const int line = QAccessible::LineBoundary, word = QAccessible::WordBoundary,
                  character = QAccessible::CharBoundary;
        QTest::newRow("line, first") << 0 << line << "apple 0-5"
                                     << ""
                                     << "kiwi 6-10";
        QTest::newRow("line, in kiwi") << 8 << line << "kiwi 6-10"
                                       << "apple 0-5"
                                       << "sky 11-14";
        QTest::newRow("line, at kiwi's end") << 10 << line << "kiwi 6-10"
                                             << "apple 0-5"
                                             << "sky 11-14";
        QTest::newRow("line, last") << 17 << line << "zebra 15-20"
                                    << "sky 11-14"
                                    << "";
        QTest::newRow("line, end of text") << 20 << line << "zebra 15-20"
                                           << "sky 11-14"
                                           << "";
        QTest::newRow("word, at its start") << 11 << word << "sky 11-14"
                                            << "kiwi 6-10"
                                            << "zebra 15-20";
        QTest::newRow("word, inside") << 13 << word << "sky 11-14"
                                      << "kiwi 6-10"
                                      << "zebra 15-20";
        QTest::newRow("word, first") << 2 << word << "apple 0-5"
                                     << ""
                                     << "kiwi 6-10";
        QTest::newRow("word, last") << 16 << word << "zebra 15-20"
                                    << "sky 11-14"
                                    << "";
        QTest::newRow("char") << 7 << character << "i 7-8"
                              << "k 6-7"
                              << "w 8-9";
        QTest::newRow("char, a line end") << 5 << character << "\n 5-6"
                                          << "e 4-5"
                                          << "k 6-7";
        QTest::newRow("char, first") << 0 << character << "a 0-1"
                                     << ""
                                     << "p 1-2";
        QTest::newRow("char, last") << 19 << character << "a 19-20"
                                    << "r 18-19"
                                    << "";
        QTest::newRow("past the end") << 21 << line << ""
                                      << ""
                                      << "";
        QTest::newRow("before the start") << -1 << word << ""
                                          << ""
                                          << "";
    }
    void textAtOffsets() {
        QFETCH(int, offset);
        QFETCH(int, boundary);
        QFETCH(QString, at);
        QFETCH(QString, before);
        QFETCH(QString, after);
        FillWords(kWords);
        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(view.get())->textInterface();
        QVERIFY(text);
        const auto type = QAccessible::TextBoundaryType(boundary);
        const auto read = [&](auto function) {
            int start = -2, end = -2;
            const QString s = (text->*function)(offset, type, &start, &end);
            if (s.isEmpty() && start == end) return QString();
            return QStringLiteral("%1 %2-%3").arg(s).arg(start).arg(end);
        };
        QCOMPARE(read(&QAccessibleTextInterface::textAtOffset), at);
        QCOMPARE(read(&QAccessibleTextInterface::textBeforeOffset), before);
        QCOMPARE(read(&QAccessibleTextInterface::textAfterOffset), after);
        // No attributes, in one run over all the text: an empty run there
        // makes Orca drop the last letter of what it reads.
        int start = -2, end = -2;
        QVERIFY(text->attributes(offset, &start, &end).isEmpty());
        const bool inText = offset >= 0 && offset <= 20;
        QCOMPARE(QPoint(start, end), inText ? QPoint(0, 20) : QPoint(-1, -1));
    }

    // The caret is what the text interface calls the cursor, both ways.
    void cursorPositionIsTheCaret() {
        FillWords(kWords);
        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(view.get())->textInterface();
        QTest::keyClick(view.get(), Qt::Key_Down);
        QTest::keyClick(view.get(), Qt::Key_End);
        QCOMPARE(text->cursorPosition(), 10);
        text->setCursorPosition(16);
        QCOMPARE(At(view->Cursor()), QStringLiteral("3:1"));
        QTest::keyClick(view.get(), Qt::Key_Up);
        QCOMPARE(text->cursorPosition(), 12);
    }

    void aBiggerFontShowsFewerRows() {
        Fill(10000, 0);
        QCOMPARE(view->RowCount(), std::size_t{10000});  // lays the view out
        const int before = view->verticalScrollBar()->pageStep();
        QFont font = view->font();
        font.setPointSize(font.pointSize() * 3);
        view->setFont(font);
        QCOMPARE(view->RowCount(), std::size_t{10000});
        QVERIFY(view->verticalScrollBar()->pageStep() < before);
    }
};

QTEST_MAIN(LineViewTest)
#include "LineViewTest.moc"
