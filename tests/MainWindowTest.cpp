// The real main window under a real X server: layout, the word commands,
// their messages and the view.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>

#include "LineView.h"
#include "UMain.h"
#include "UTrie.h"
#include "WindowTestSupport.h"

using wordtrie::TMainFrm;

namespace {

// The exact message texts the window must show; each check compares the recorded messages with
// these strings, so any change to the window's wording has to be made here as well.
const QString kNoWord = QStringLiteral("Слово не введено");
const QString kNotFound = QStringLiteral("Удаляемое слово не найдено");
const QString kNotLatin =
    QStringLiteral("Слово должно состоять только из строчных латинских букв (a-z)");

}  // namespace

// Each private slot is a test run against the window and dialogs that TTestWindow provides; init
// and cleanup make every test and every data row start from a new, empty window.
class MainWindowTest : public QObject, private TTestWindow {
    Q_OBJECT

    void Type(const QString& text) { window->WrdEdit->setText(text); }
    // Each word goes through the field and the Add button one at a time, so it meets the same
    // trimming and checks as a user's entry; refused words leave their messages in
    // dialogs->messages in order.
    void AddWords(const QStringList& words) {
        for (const QString& w : words) {
            Type(w);
            window->AddBtn->click();
        }
    }

    // 10,000 words of four letters, none of them a, o or e, in order.
    static QStringList FourLetterWords() {
        // The ten letters are in alphabetical order and a digit selects one, so the words sort in
        // the same order as their numbers.
        static constexpr char kLetters[] = "bcdfghijkl";
        QStringList words;
        for (int i = 0; i < 10000; ++i) {
            QString w;
            // The low digit is taken first and prepended, so the high digit ends up first: i = 123
            // gives 3→f, 2→d, 1→c, 0→b, which is "bcdf". Index 5000 is therefore "gbbb", 5550 is
            // "gggb", 1111 is "cccc" and 9999 is "llll".
            for (int n = i, k = 0; k < 4; ++k, n /= 10) w.prepend(QChar(kLetters[n % 10]));
            words << w;
        }
        return words;
    }
    // The set of FourLetterWords, shown from the top.
    // The words as a file opened: a set the view shows, with no file to go
    // back to.
    QStringList ShowFourLetterWords() {
        // The list is sorted, so later tests can use words.indexOf(w) as the line where w is
        // shown.
        const QStringList words = FourLetterWords();
        // The folder and its file are deleted when this function returns, so the window keeps the
        // words but has no file on disk.
        QTemporaryDir folder;
        const QString path = folder.filePath("words.txt");
        // The file is written as Latin-1 with one word per line and a final newline; the words use
        // only ASCII letters.
        Write(path, (words.join("\n") + "\n").toLatin1());
        Open(path);
        window->MainBtn->click();  // keeps them all
        return words;
    }
    bool InSight(qsizetype line) const {
        const auto top = static_cast<qsizetype>(window->OutputMemo->TopRow());
        return line >= top && line < top + window->OutputMemo->verticalScrollBar()->pageStep();
    }
    // Keys typed at a user's pace into whatever has the focus.
    static void TypeKeys(const QString& keys) {
        // The 120 ms pause between keys is well under the 1300 ms wait that
        // findAsYouTypeBackspaceEscapeAndPause uses to start a new search, so all keys in one call
        // count as one search.
        QTest::keyClicks(QApplication::focusWidget(), keys, Qt::NoModifier, 120);
    }
    static void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers, 120);
    }

private slots:

    // QVERIFY fails the test at once if the window could not be created, so no later step runs
    // without a window.
    void init() { QVERIFY(Create()); }
    void cleanup() { Destroy(); }

    // Geometries are in pixels inside the fixed-size form. An ampersand in a caption marks the
    // mnemonic letter, so a caption and its Alt shortcut change together.
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::newRow("OutputMemo") << "OutputMemo" << QRect(8, 8, 273, 473) << "";
        QTest::newRow("WrdEdit") << "WrdEdit" << QRect(287, 8, 162, 21) << "";
        QTest::newRow("AddBtn") << "AddBtn" << QRect(288, 32, 81, 33) << "&Добавить";
        QTest::newRow("DelBtn") << "DelBtn" << QRect(368, 32, 81, 33) << "&Удалить";
        QTest::newRow("OpenFileBtn") << "OpenFileBtn" << QRect(287, 127, 82, 33) << "&Открыть файл";
        QTest::newRow("MainBtn") << "MainBtn" << QRect(287, 94, 162, 33) << "&Найти слова";
        QTest::newRow("SaveBtn") << "SaveBtn" << QRect(288, 159, 80, 33) << "&Сохранить";
        QTest::newRow("ClearBtn") << "ClearBtn" << QRect(288, 189, 81, 33) << "О&чистить";
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        auto* widget = window->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), geometry);
        // qobject_cast gives null for the view and the line edit, so only push buttons have their
        // captions checked.
        if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), caption);
    }

    void form() {
        QCOMPARE(window->objectName(), QStringLiteral("MainFrm"));
        QCOMPARE(window->windowTitle(), QStringLiteral("MainFrm"));
        QCOMPARE(window->size(), QSize(453, 489));
        // Equal minimum and maximum sizes mean the window cannot be resized, so the fixed
        // geometries checked in layout hold at all times.
        QCOMPARE(window->minimumSize(), window->maximumSize());  // the user cannot resize it
        QCOMPARE(window->font().pixelSize(), 11);
        QVERIFY(window->WrdEdit->text().isEmpty());
        QVERIFY(Shown(*window).isEmpty());
        QVERIFY(window->Document().CurrentFile().isEmpty());
    }

    void tabOrder() {
        const QList<QWidget*> expected = {window->OutputMemo, window->WrdEdit,     window->AddBtn,
                                          window->DelBtn,     window->OpenFileBtn, window->MainBtn,
                                          window->SaveBtn,    window->ClearBtn};
        // The chain starts at the view. Each Tab must move the focus to the next widget in the
        // list. QTRY_COMPARE waits because a real X server can deliver a focus change after the
        // key event returns.
        window->OutputMemo->setFocus();
        for (QWidget* w : expected) {
            QTRY_COMPARE(QApplication::focusWidget(), w);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
    }

    // Together these rows fix which characters trimming removes: blanks, tabs and control codes up
    // to \x1f at both ends. DEL (\x7f) and the no-break space are kept and then refused as not
    // latin.
    void add_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("trimmed") << "  cat\t" << QStringList{"cat"} << QStringList{};
        // The literal is split after \x1f because a hex escape takes in every hex digit that
        // follows, and "\x1fcat" would read "ca" as part of the escape.
        QTest::newRow("control chars") << QString(
                                              "\x01\x1f"
                                              "cat\x1f")
                                       << QStringList{"cat"} << QStringList{};
        QTest::newRow("DEL is not trimmed")
            << QString("cat\x7f") << QStringList{} << QStringList{kNotLatin};
        QTest::newRow("empty") << "" << QStringList{} << QStringList{kNoWord};
        QTest::newRow("blanks only") << " \t " << QStringList{} << QStringList{kNoWord};
        QTest::newRow("upper case") << "Cat" << QStringList{} << QStringList{kNotLatin};
        QTest::newRow("inner blank") << "c t" << QStringList{} << QStringList{kNotLatin};
        QTest::newRow("digit") << "c4t" << QStringList{} << QStringList{kNotLatin};
        QTest::newRow("cyrillic") << "кот" << QStringList{} << QStringList{kNotLatin};
        QTest::newRow("no-break space is not trimmed")
            << QString("cat\u00a0") << QStringList{} << QStringList{kNotLatin};
    }
    // Whether the word is accepted or refused, the field must still hold exactly what was typed,
    // untrimmed.
    void add() {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, messages);
        Type(typed);
        window->AddBtn->click();
        QCOMPARE(Shown(*window), shown);
        QCOMPARE(dialogs->messages, messages);
        QCOMPARE(window->WrdEdit->text(), typed);  // the field keeps its text
    }

    // Adding "dog" a second time is silent: it shows no message and does not add a second line,
    // and the view stays sorted.
    void addKeepsTheSetSortedWithoutRepeats() {
        AddWords({"dog", "cat", "dog"});
        QCOMPARE(Shown(*window), (QStringList{"cat", "dog"}));
        QVERIFY(dialogs->messages.isEmpty());
    }

    // Return in the field runs Add. The focus stays in the field and the text stays there, so the
    // next word can be edited in place.
    void enterInTheFieldRunsAdd() {
        window->WrdEdit->setFocus();
        QTest::keyClicks(window->WrdEdit, "sky");
        QTest::keyClick(window->WrdEdit, Qt::Key_Return);
        QCOMPARE(Shown(*window), QStringList{"sky"});
        QCOMPARE(window->WrdEdit->text(), QStringLiteral("sky"));
        QCOMPARE(QApplication::focusWidget(), window->WrdEdit);
    }

    // A refused word changes nothing in the view: not while the box is up,
    // not after it, neither the lines nor the place nor the selection.
    void aRefusedWordLeavesTheViewAsItWas() {
        const QStringList words = ShowFourLetterWords();
        auto* view = window->OutputMemo;
        view->ScrollToLine(5000);
        view->Select({5000, 0}, {5000, 4});
        const std::size_t top = view->TopRow();
        QStringList shownDuringBox;
        // The callback runs while the message box is up, so the view can be checked before the box
        // is closed as well as after it.
        dialogs->whileBoxShown = [&] { shownDuringBox = Shown(*window); };
        for (const char* typed : {"", " ", "Cat"}) {
            Type(typed);
            window->AddBtn->click();
            QCOMPARE(shownDuringBox, words);
            QCOMPARE(Shown(*window), words);
            QCOMPARE(view->TopRow(), top);
            QCOMPARE(view->SelectedText(), words.at(5000));
        }
        // Three messages in all: "" and " " each give kNoWord, and "Cat" gives kNotLatin.
        QCOMPARE(dialogs->messages.size(), 3);
    }

    // Each row starts from the set {cat, cow}. "ca" is stored only as the start of longer words,
    // so deleting it must fail like an absent word; " cat " is trimmed before the search.
    void deleteWord_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("stored") << " cat " << QStringList{"cow"} << QStringList{};
        QTest::newRow("prefix only") << "ca" << QStringList{"cat", "cow"} << QStringList{kNotFound};
        QTest::newRow("absent") << "cod" << QStringList{"cat", "cow"} << QStringList{kNotFound};
        QTest::newRow("longer") << "cats" << QStringList{"cat", "cow"} << QStringList{kNotFound};
        QTest::newRow("blank") << "  " << QStringList{"cat", "cow"} << QStringList{kNoWord};
        QTest::newRow("upper case") << "CAT" << QStringList{"cat", "cow"} << QStringList{kNotLatin};
    }
    void deleteWord() {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, messages);
        AddWords({"cat", "cow"});
        Type(typed);
        window->DelBtn->click();
        QCOMPARE(Shown(*window), shown);
        QCOMPARE(dialogs->messages, messages);
        QCOMPARE(window->WrdEdit->text(), typed);
    }

    // "tea" is dropped by Find words while "sky" and "b" stay. After Clear, Find words on an empty
    // set shows nothing and gives no message, and the later "owl" appearing alone shows that Clear
    // really emptied the set.
    void findWords() {
        AddWords({"sky", "tea", "b"});
        window->MainBtn->click();
        QCOMPARE(Shown(*window), (QStringList{"b", "sky"}));
        window->ClearBtn->click();
        window->MainBtn->click();
        QVERIFY(Shown(*window).isEmpty());
        AddWords({"owl"});
        QCOMPARE(Shown(*window), QStringList{"owl"});
        QVERIFY(dialogs->messages.isEmpty());
    }

    void clear() {
        AddWords({"sky", "tea"});
        window->ClearBtn->click();
        QVERIFY(Shown(*window).isEmpty());
        // Clear empties the set but does not touch the field, which still holds the last word
        // typed.
        QCOMPARE(window->WrdEdit->text(), QStringLiteral("tea"));
    }

    // One real box: no icon, one OK button.
    void realMessageBox() {
        // The window is built here, not taken from the shared setup, so the code opens a real
        // QMessageBox that can be found as the active modal widget.
        TMainFrm real;
        real.show();
        QVERIFY(QTest::qWaitForWindowExposed(&real));
        QString text;
        int buttons = 0;
        QMessageBox::Icon icon = QMessageBox::Critical;
        QStringList shownDuringBox;
        // The zero-delay timer is queued before the click. The modal box runs its own event loop,
        // so the timer fires while the box is open; the lambda reads the box and presses Enter to
        // close it, which lets click() return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QVERIFY(QTest::qWaitForWindowExposed(box));
            text = box->text();
            icon = box->icon();
            buttons = box->buttons().size();
            shownDuringBox = Shown(real);
            QTest::keyClick(box, Qt::Key_Enter);
        });
        // The field is empty, so Delete must show kNoWord.
        real.DelBtn->click();
        QCOMPARE(text, kNoWord);
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons, 1);
        QVERIFY(shownDuringBox.isEmpty());
        QVERIFY(Shown(real).isEmpty());
    }

    void aPastedLongWordIsStoredWhole() {
        // 50,002 characters, above QLineEdit's default maxLength of 32767. The size check after
        // pasting shows that the field takes the whole word rather than cutting it.
        const QString word = QString(50000, QLatin1Char('x')) + QStringLiteral("yz");
        QApplication::clipboard()->setText(word);
        window->WrdEdit->setFocus();
        QTest::keyClick(window->WrdEdit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(window->WrdEdit->text().size(), word.size());
        QTest::keyClick(window->WrdEdit, Qt::Key_Return);
        QCOMPARE(Shown(*window), QStringList{word});
        QVERIFY(dialogs->messages.isEmpty());
    }

    // --- Keys ---

    void theWordFieldHasTheFocusAtStart() {
        // A separate window is built and activated so that the focus it gives itself at startup
        // can be checked.
        TMainFrm fresh;
        fresh.show();
        fresh.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fresh));
        QCOMPARE(QApplication::focusWidget(), fresh.WrdEdit);
        QTest::keyClicks(QApplication::focusWidget(), "sky");
        // Key_Enter is the keypad key, and Key_Return is already covered in
        // enterOnAFocusedButtonPressesIt, so both keys must run Add from the field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);  // the keypad's Enter too
        QCOMPARE(Shown(fresh), QStringList{"sky"});
    }

    // The field still holds "tea" from AddWords. Delete therefore leaves {sky}, Find words drops
    // "tea", Clear leaves nothing, and Add of "tea" again changes nothing.
    void enterOnAFocusedButtonPressesIt_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("Delete, Return") << "DelBtn" << int(Qt::Key_Return) << QStringList{"sky"};
        QTest::newRow("Delete, Enter") << "DelBtn" << int(Qt::Key_Enter) << QStringList{"sky"};
        QTest::newRow("Find words") << "MainBtn" << int(Qt::Key_Return) << QStringList{"sky"};
        QTest::newRow("Clear") << "ClearBtn" << int(Qt::Key_Return) << QStringList{};
        QTest::newRow("Add") << "AddBtn" << int(Qt::Key_Return) << QStringList{"sky", "tea"};
    }
    void enterOnAFocusedButtonPressesIt() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QStringList, shown);
        AddWords({"sky", "tea"});
        auto* target = window->findChild<QPushButton*>(button);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        // Key_Enter and Key_Return are both passed as ints in the data and turned back into
        // Qt::Key here.
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(Shown(*window), shown);
        QVERIFY(dialogs->messages.isEmpty());
    }

    void ctrlOAndCtrlSRunTheirButtonsWhereverTheFocusIs_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("word field") << "WrdEdit";
        QTest::newRow("view") << "OutputMemo";
        QTest::newRow("a button") << "ClearBtn";
    }
    // Both shortcuts must work from the field, the view and a button. The fake dialogs count one
    // Open and one Save dialog, and each is cancelled, so the set stays as it was.
    void ctrlOAndCtrlSRunTheirButtonsWhereverTheFocusIs() {
        QFETCH(QString, focus);
        AddWords({"sky"});
        auto* target = window->findChild<QWidget*>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);  // cancelled
        QCOMPARE(dialogs->openInitialNames.size(), 1);
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);  // cancelled
        QCOMPARE(dialogs->saveDialogs, 1);
        QCOMPARE(Shown(*window), QStringList{"sky"});
        // If Ctrl+O or Ctrl+S were typed as letters, the field would no longer read "sky".
        QCOMPARE(window->WrdEdit->text(), QStringLiteral("sky"));  // no key reached the field
    }

    // --- The word in sight ---

    void theViewKeepsTheWordInSight() {
        // The lambda does the same check as InSight and is kept local to this test.
        const QStringList words = ShowFourLetterWords();
        auto* view = window->OutputMemo;
        const auto inSight = [view](qsizetype line) {
            const auto top = static_cast<qsizetype>(view->TopRow());
            return line >= top && line < top + view->verticalScrollBar()->pageStep();
        };
        Type("llll");  // already there: nothing changes but the place shown
        window->AddBtn->click();
        QCOMPARE(Shown(*window), words);
        QVERIFY(inSight(9999));
        Type("gggbz");  // new, between gggb and gggc
        window->AddBtn->click();
        QCOMPARE(Shown(*window).indexOf("gggbz"), words.indexOf("gggc"));
        QVERIFY(inSight(words.indexOf("gggc")));
        QVERIFY(!inSight(9999));
        Type("cccc");
        window->DelBtn->click();
        const qsizetype where = words.indexOf("cccc");  // now the word after it
        QCOMPARE(Shown(*window).at(where), QStringLiteral("cccd"));
        QVERIFY(inSight(where));
        QVERIFY(dialogs->messages.isEmpty());
        // Find words brings the view back to the top. The count is still 10,000: one word was
        // added and one deleted.
        window->MainBtn->click();
        QCOMPARE(view->TopRow(), std::size_t{0});
        QCOMPARE(Shown(*window).size(), 10000);
        // Scrolling by hand lists the same words.
        view->setFocus();
        // Ctrl+End scrolls to the last line; the count check after it shows that scrolling does
        // not change the list.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(inSight(10000 - 1));
        QCOMPARE(Shown(*window).size(), 10000);
        window->ClearBtn->click();
        QCOMPARE(view->TopRow(), std::size_t{0});
    }

    // An added word is selected; out of sight, it comes to the middle.
    void theAddedWordStandsOut() {
        const QStringList words = ShowFourLetterWords();
        auto* view = window->OutputMemo;
        const auto page = static_cast<qsizetype>(view->verticalScrollBar()->pageStep());
        Type("gggbz");
        window->AddBtn->click();
        QCOMPARE(view->SelectedText(), QStringLiteral("gggbz"));
        const qsizetype line = Shown(*window).indexOf("gggbz");
        const auto top = static_cast<qsizetype>(view->TopRow());
        QVERIFY2(
            std::abs(line - top - page / 2) <= 1,
            qPrintable(QStringLiteral("line %1, top %2, page %3").arg(line).arg(top).arg(page)));
        // A word that comes in sight is selected where it is.
        const QString near = Shown(*window).at(top + 2) + QLatin1Char('b');
        Type(near);
        window->AddBtn->click();
        QCOMPARE(view->SelectedText(), near);
        QCOMPARE(static_cast<qsizetype>(view->TopRow()), top);
        // A word already there stands out too; at the ends the view goes no
        // further than its first or last page.
        Type("bbbc");
        window->AddBtn->click();
        QCOMPARE(view->SelectedText(), QStringLiteral("bbbc"));
        QCOMPARE(view->TopRow(), std::size_t{0});
        // "llllz" sorts last. The view stops at its last page, where TopRow plus the page equals
        // RowCount.
        Type("llllz");
        window->AddBtn->click();
        QCOMPARE(view->SelectedText(), QStringLiteral("llllz"));
        QCOMPARE(view->TopRow() + static_cast<std::size_t>(page), view->RowCount());
        // Three words are new: "gggbz", the near word and "llllz"; "bbbc" was already stored.
        QCOMPARE(Shown(*window).size(), words.size() + 3);
        QVERIFY(dialogs->messages.isEmpty());
    }

    // --- Search as you type ---

    void findAsYouType_data() {
        // Each row gives the first word that starts with the typed keys. For example "g" is digit
        // 5, which gives "gbbb". "z", "a" and "G" start no word, and because nothing is selected
        // before the last key, nothing is selected after it.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("selected");  // empty: nothing selected
        QTest::addColumn<bool>("lastKeyMisses");
        QTest::newRow("first word") << "b"
                                    << "bbbb" << false;
        QTest::newRow("one letter") << "g"
                                    << "gbbb" << false;
        QTest::newRow("two letters") << "gh"
                                     << "ghbb" << false;
        QTest::newRow("a whole word") << "ghij"
                                      << "ghij" << false;
        QTest::newRow("the last letter") << "l"
                                         << "lbbb" << false;
        QTest::newRow("the last word") << "llll"
                                       << "llll" << false;
        QTest::newRow("three letters") << "kjc"
                                       << "kjcb" << false;
        // "ghijk" misses on its fifth key, so the selection stays on "ghij", which the first four
        // keys found; "gz" likewise stays on "gbbb".
        QTest::newRow("longer than any word") << "ghijk"
                                              << "ghij" << true;
        QTest::newRow("no such second letter") << "gz"
                                               << "gbbb" << true;
        QTest::newRow("no such first letter") << "z"
                                              << "" << true;
        QTest::newRow("a letter before all") << "a"
                                             << "" << true;
        QTest::newRow("upper case") << "G"
                                    << "" << true;
    }
    void findAsYouType() {
        QFETCH(QString, typed);
        QFETCH(QString, selected);
        QFETCH(bool, lastKeyMisses);
        const QStringList words = ShowFourLetterWords();
        // A word is put in the field so that the check below can show the keys typed in the view
        // never reach it.
        Type("keep");
        auto* view = window->OutputMemo;
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        // All keys but the last are typed first, and the place and selection are recorded, so the
        // effect of the last key alone can be checked.
        TypeKeys(typed.chopped(1));
        const std::size_t top = view->TopRow();
        const QString before = view->SelectedText();
        TypeKeys(typed.right(1));
        QCOMPARE(view->SelectedText(), selected);
        if (lastKeyMisses) {
            // The view stays where it was.
            QCOMPARE(view->TopRow(), top);
            QCOMPARE(view->SelectedText(), before);
        } else {
            QVERIFY(InSight(words.indexOf(selected)));
        }
        // Nothing else changes.
        QCOMPARE(Shown(*window), words);
        QCOMPARE(window->WrdEdit->text(), QStringLiteral("keep"));
        QVERIFY(view->hasFocus());
        QVERIFY(dialogs->messages.isEmpty());
    }

    // Backspace takes back a letter, Escape and a pause end the search.
    void findAsYouTypeBackspaceEscapeAndPause() {
        // With the focus in the view, "ghi" finds "ghib". Each Backspace drops one letter and
        // finds again for the shorter prefix; once no letters are left, the selection stays where
        // it is.
        ShowFourLetterWords();
        auto* view = window->OutputMemo;
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        TypeKeys("ghi");
        QCOMPARE(view->SelectedText(), QStringLiteral("ghib"));
        PressKey(Qt::Key_Backspace);
        QCOMPARE(view->SelectedText(), QStringLiteral("ghbb"));
        PressKey(Qt::Key_Backspace);
        QCOMPARE(view->SelectedText(), QStringLiteral("gbbb"));
        TypeKeys("k");  // goes on from "g"
        QCOMPARE(view->SelectedText(), QStringLiteral("gkbb"));
        PressKey(Qt::Key_Backspace);
        PressKey(Qt::Key_Backspace);  // nothing typed: the view stays
        QCOMPARE(view->SelectedText(), QStringLiteral("gbbb"));
        TypeKeys("c");
        QCOMPARE(view->SelectedText(), QStringLiteral("cbbb"));

        // The 1300 ms wait is long enough to end the search, so "gh" starts a new one instead of
        // continuing "c".
        QTest::qWait(1300);  // the user pauses: a new search
        TypeKeys("gh");
        QCOMPARE(view->SelectedText(), QStringLiteral("ghbb"));
        PressKey(Qt::Key_Escape);
        // After Escape, "c" starts a new search; "ghc" would have missed and left "ghbb" selected.
        TypeKeys("c");  // a new search, not "ghc"
        QCOMPARE(view->SelectedText(), QStringLiteral("cbbb"));
        TypeKeys("k");  // and it goes on without a pause
        QCOMPARE(view->SelectedText(), QStringLiteral("ckbb"));
        QCOMPARE(Shown(*window).size(), 10000);
    }

    // Ctrl+F in the word field puts the keys in the view.
    void ctrlFSearchesFromTheField() {
        // "keep" is typed with real keys into the field. Ctrl+F must move the focus to the view
        // without changing the field's text.
        const QStringList words = ShowFourLetterWords();
        window->WrdEdit->setFocus();
        QTRY_VERIFY(window->WrdEdit->hasFocus());
        TypeKeys("keep");
        PressKey(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(window->OutputMemo->hasFocus());
        TypeKeys("kj");
        QCOMPARE(window->OutputMemo->SelectedText(), QStringLiteral("kjbb"));
        QVERIFY(InSight(words.indexOf("kjbb")));
        QCOMPARE(window->WrdEdit->text(), QStringLiteral("keep"));
        QCOMPARE(Shown(*window), words);
        // Again from the view itself: a new search.
        PressKey(Qt::Key_F, Qt::ControlModifier);
        TypeKeys("b");
        QCOMPARE(window->OutputMemo->SelectedText(), QStringLiteral("bbbb"));
    }

    // --- The word count ---

    void wordCountFollowsEveryCommand() {
        QTemporaryDir dir;
        const QString file = dir.filePath("five.txt");
        // The lines end in CRLF and one of them is empty, so the file holds six words: sky, tea,
        // the empty word, dry, cat and ox.
        Write(file, "sky\r\ntea\r\n\r\ndry\r\ncat\r\nox\r\n");  // with the empty word
        auto* view = window->OutputMemo;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        // The word goes through the field and the Delete button, like a user's entry.
        const auto del = [this](const QString& word) {
            Type(word);
            window->DelBtn->click();
        };
        struct TStep {
            const char* what;
            std::function<void()> command;
            QString count;
            QString file = {};
        };
        // The counts follow Russian plural forms: 1 слово, 2 to 4 слова, 0 or 5 and more слов. The
        // count of 6 after the open shows that opening replaces the set, since keeping "dog" would
        // give 7.
        const std::vector<TStep> steps = {
            {"at start", [] {}, "0 слов"},
            {"add", [&] { AddWords({"cat"}); }, "1 слово"},
            {"add another", [&] { AddWords({"dog"}); }, "2 слова"},
            {"add again", [&] { AddWords({"dog"}); }, "2 слова"},
            {"add nothing", [&] { AddWords({""}); }, "2 слова"},
            {"delete", [&] { del("cat"); }, "1 слово"},
            {"delete missing", [&] { del("cow"); }, "1 слово"},
            // From the open on, the file's name follows the count.
            {"open", [&] { Open(file); }, "6 слов", "five.txt"},
            {"find words", [&] { window->MainBtn->click(); }, "3 слова", "five.txt"},
            {"clear", [&] { window->ClearBtn->click(); }, "1 слово", "five.txt"},  // the empty word
            {"add five",
             [&] {
                 AddWords({"b", "c", "d", "f", "g"});
             },
             "6 слов", "five.txt"},
        };
        for (const TStep& step : steps) {
            step.command();
            QCOMPARE(view->toolTip(), step.count);
            const QString description = iface->text(QAccessible::Description);
            // For the "open" step, the description must start with "6 слов, five.txt. Все слова".
            // Before a file is opened, only the count comes before the period.
            const QString told = step.file.isEmpty() ? step.count : step.count + ", " + step.file;
            QVERIFY2(description.startsWith(told + QStringLiteral(". Все слова")),
                     qPrintable(QStringLiteral("%1: %2").arg(step.what, description)));
        }
    }

    // --- The view ---

    void viewIsReadOnlyAndCopies() {
        // The view ignores typed letters. Select all and copy give the sorted lines joined by a
        // newline, with no newline at the end.
        AddWords({"dog", "cat"});
        window->OutputMemo->setFocus();
        QTest::keyClick(window->OutputMemo, Qt::Key_X);  // typing changes nothing
        QTest::keyClick(window->OutputMemo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window->OutputMemo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("cat\ndog"));
        QCOMPARE(Shown(*window), (QStringList{"cat", "dog"}));
    }

    void viewSelectsWithTheMouse() {
        AddWords({"cat", "dog"});
        QWidget* port = window->OutputMemo->viewport();
        // One row is one line spacing. Pressing in the middle of row 0 and releasing at x 200 on
        // row 1, beyond the text, selects both whole lines; a double click on row 1 then selects
        // only "dog".
        const int row = window->OutputMemo->fontMetrics().lineSpacing();
        QTest::mousePress(port, Qt::LeftButton, {}, QPoint(3, row / 2));
        QTest::mouseMove(port, QPoint(200, row + row / 2));
        QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(200, row + row / 2));
        QCOMPARE(window->OutputMemo->SelectedText(), QStringLiteral("cat\ndog"));
        QTest::mouseDClick(port, Qt::LeftButton, {}, QPoint(5, row + row / 2));
        QCOMPARE(window->OutputMemo->SelectedText(), QStringLiteral("dog"));
    }

    void viewWrapsLongLinesButKeepsThemOneLine() {
        // A 300-character word cannot fit on one row of the 273 pixel wide view. It must wrap onto
        // several display rows but stay one line in Lines(), and the view must never scroll
        // sideways.
        const QString longWord(300, QLatin1Char('w'));
        AddWords({longWord, "a"});
        QCOMPARE(window->OutputMemo->Lines().AsList().Count(), std::size_t{2});
        QVERIFY(window->OutputMemo->RowCount() > 3);
        QVERIFY(window->OutputMemo->horizontalScrollBar()->maximum() == 0);
    }

    void viewScrollsWithoutScrollBars() {
        QStringList many;
        for (int i = 0; i < 200; ++i)
            many << QString("w%1").arg(QChar('a' + i % 26)).repeated(1 + i / 26);
        AddWords(many);
        auto* view = window->OutputMemo;
        QVERIFY(!view->verticalScrollBar()->isVisible());
        QVERIFY(!view->horizontalScrollBar()->isVisible());
        view->ScrollToLine(0);
        // An angle delta of -120 is one wheel notch toward the end. The wheel must scroll the view
        // even though both scroll bars are hidden.
        QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QVERIFY(view->TopRow() > 0);
        view->setFocus();
        // To the end and the top of the list; Home and End alone stay in the line.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(view->TopRow() + static_cast<std::size_t>(view->verticalScrollBar()->pageStep()),
                 view->RowCount());
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(view->TopRow(), std::size_t{0});
        // From the top, Page Down moves the top row down by exactly one page.
        QTest::keyClick(view, Qt::Key_PageDown);
        QCOMPARE(view->TopRow(), static_cast<std::size_t>(view->verticalScrollBar()->pageStep()));
    }

    // The words are shown sorted, so the text is "cat\ndog\nsky": 3 + 1 + 3 + 1 + 3 = 11
    // characters, with "dog" at offsets 4 to 6.
    void viewIsReadableByAScreenReader() {
        AddWords({"dog", "cat", "sky"});
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window->OutputMemo);
        QVERIFY(iface);
        QVERIFY(iface->state().readOnly);
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("cat\ndog\nsky"));
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 11);
        QCOMPARE(text->text(4, 7), QStringLiteral("dog"));
        int start = 0, end = 0;
        QCOMPARE(text->textAtOffset(5, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("dog"));
        QCOMPARE(start, 4);
        QCOMPARE(text->textAfterOffset(5, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("sky"));
        QCOMPARE(text->textBeforeOffset(5, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("cat"));
        // Selection 0 from offset 4 to 11 covers "dog\nsky". It must become the view's own
        // selection.
        text->setSelection(0, 4, 11);
        QCOMPARE(window->OutputMemo->SelectedText(), QStringLiteral("dog\nsky"));
    }

    void viewHasAContextMenuToCopyAndSelectAll() {
        AddWords({"dog", "cat"});
        QWidget* port = window->OutputMemo->viewport();
        QStringList seen;
        // The timer is queued before the right click, so it runs once the menu is up. It lists
        // each action, with " (off)" added when disabled, clicks the named action if it is
        // enabled, and otherwise closes the menu so the wait below can end.
        const auto openMenuAnd = [&](const QString& pick) {
            QTimer::singleShot(0, this, [&, pick] {
                QMenu* menu = nullptr;
                QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
                seen.clear();
                for (QAction* a : menu->actions())
                    seen << a->text() + (a->isEnabled() ? "" : " (off)");
                for (QAction* a : menu->actions())
                    if (a->text() == pick && a->isEnabled())
                        QTest::mouseClick(menu, Qt::LeftButton, {},
                                          menu->actionGeometry(a).center());
                if (QApplication::activePopupWidget() == menu) menu->close();
            });
            // Returns only when no popup is left, so the next step sees the effect of the pick.
            ClickThroughWindow(port, Qt::RightButton, QPoint(20, 5));
            QTRY_VERIFY(!QApplication::activePopupWidget());
        };
        // The word just added is selected; a click in the view unselects it.
        QCOMPARE(window->OutputMemo->SelectedText(), QStringLiteral("cat"));
        // The added word starts selected; a left click clears the selection, so in the first menu
        // Copy is disabled and Select all is enabled.
        ClickThroughWindow(port, Qt::LeftButton, QPoint(20, 5));
        QVERIFY(!window->OutputMemo->HasSelection());
        openMenuAnd("Выделить всё");
        // Undo and redo of the set come first (tests/UndoTest.cpp).
        const QStringList fileCommands{"", "Добавить слова из файла…", "Удалить слова из файла…",
                                       "Оставить общие слова с файлом…", "Сохранить копию…"};
        QCOMPARE(seen, (QStringList{"Отменить", "Повторить (off)"} + fileCommands +
                        QStringList{"", "Копировать (off)", "Выделить всё"}));
        QCOMPARE(window->OutputMemo->SelectedText(), QStringLiteral("cat\ndog"));
        // The clipboard is cleared first, so the text checked below can only have come from the
        // Copy action.
        QApplication::clipboard()->clear();
        openMenuAnd("Копировать");
        QCOMPARE(seen, (QStringList{"Отменить", "Повторить (off)"} + fileCommands +
                        QStringList{"", "Копировать", "Выделить всё"}));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("cat\ndog"));
    }

    // The end of the desktop session asks as a close does; a session that
    // allows no question ends without one, and nothing is saved unasked.
    void sessionEndAsksAboutUnsavedWords_data() {
        // Each row sets whether the session may ask, the answers queued for the save-changes
        // question and the save dialog's answer. It then sets whether the session may end and how
        // many questions are expected. For example, Save followed by a cancelled save dialog keeps
        // the session open.
        QTest::addColumn<bool>("mayAsk");
        QTest::addColumn<QList<int>>("answers");  // TSaveAnswer
        QTest::addColumn<bool>("saveChosen");     // the save dialog's answer
        QTest::addColumn<bool>("ends");
        QTest::addColumn<int>("questions");
        using A = wordtrie::TDialogs::TSaveAnswer;
        QTest::newRow("save") << true << QList<int>{int(A::Save)} << true << true << 1;
        QTest::newRow("save cancelled") << true << QList<int>{int(A::Save)} << false << false << 1;
        QTest::newRow("discard") << true << QList<int>{int(A::Discard)} << false << true << 1;
        QTest::newRow("cancel") << true << QList<int>{int(A::Cancel)} << false << false << 1;
        QTest::newRow("no question allowed") << false << QList<int>{} << false << true << 0;
    }
    void sessionEndAsksAboutUnsavedWords() {
        QFETCH(bool, mayAsk);
        QFETCH(QList<int>, answers);
        QFETCH(bool, saveChosen);
        QFETCH(bool, ends);
        QFETCH(int, questions);
        QTemporaryDir dir;
        AddWords({"cat"});
        // The answers are stored as ints in the data and turned into TFakeDialogs::Answer values
        // here.
        for (int answer : answers)
            dialogs->saveChangesAnswers.push_back(static_cast<TFakeDialogs::Answer>(answer));
        const QString path = dir.filePath("saved.txt");
        // A save path is queued in every row; nullopt stands for a cancelled save dialog. The file
        // must exist only when a path was chosen and the save ran.
        dialogs->saveAnswers.push_back(saveChosen ? std::optional<QString>(path) : std::nullopt);
        QCOMPARE(window->MayEndSession(mayAsk), ends);
        QCOMPARE(dialogs->saveQuestions, questions);
        QCOMPARE(QFile::exists(path), saveChosen);
        // Whatever the answer, the session check must leave the words in the view unchanged.
        QCOMPARE(Shown(*window), QStringList{"cat"});
    }

    void viewShowsAFocusFrame() {
        AddWords({"cat"});
        auto* view = window->OutputMemo;
        window->WrdEdit->setFocus();
        // QTRY waits for the focus to move before each grab; otherwise both images could show the
        // same focus state.
        QTRY_VERIFY(!view->hasFocus());
        const QImage without = view->grab().toImage();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        const QImage with = view->grab().toImage();
        QVERIFY(with != without);
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
