// Opening and saving word lists through the real window, with real files in
// temporary folders: the format byte for byte, the flows, a load cut short
// or stopped by the memory available, and a full disk. The errors of open and
// save are in FileSafetyTest.
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "LineView.h"
#include "TMemoryBudget.h"
#include "UMain.h"
#include "UTrie.h"
#include "WindowTestSupport.h"
#include "WordListFile.h"

using wordtrie::TMainFrm;

// Each private slot runs as its own test, with init before it and cleanup after it. For
// data-driven tests QTest runs them once per data row, so every test and every row gets a fresh
// temporary folder and a fresh window with fake dialogs.
class WordListFileTest : public QObject, private TTestWindow {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    // Valid only between init and cleanup, because cleanup resets dir and the folder goes with it.
    QString Path(const QString& name) const { return dir->filePath(name); }
    // Returns a raw pointer with no owner. Drop takes it over, and aDropAsksForACopy wraps it in a
    // unique_ptr itself.
    static QMimeData* Mime(const QList<QUrl>& urls) {
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        return mime;
    }
    // Drags `mime` over the window and drops it, as a drag from a file
    // manager does; true when the window took it.
    bool Drop(QMimeData* mime) {
        // Owning the data here keeps it alive through both events and frees it on every return,
        // including the early one when the enter is refused.
        const std::unique_ptr<QMimeData> owned(mime);
        const QPoint at = window->OutputMemo->geometry().center();
        // Only a copy is offered. If the window refuses the enter, no drop event is sent, just as
        // a drag never drops on a window that turned it down.
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        // Acceptance says only that the window took the drop. The load may finish later, so
        // callers check the view with QTRY_COMPARE.
        return drop.isAccepted();
    }

private slots:
    // A QVERIFY failing here fails the test before its body runs, for example when Create returns
    // false because the window never became active.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(Create());
    }
    // The window goes first, then the folder and every file the test wrote in it.
    void cleanup() {
        Destroy();
        dir.reset();
    }

    // --- Format ---

    void reading_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("shown");
        // Rows hold the bytes written and the view expected: sorted, with repeats once. For
        // example "dog", "cat", "dog" shows as cat, dog.
        QTest::newRow("CR LF with a repeat")
            << QByteArray("dog\r\ncat\r\ndog\r\n") << QStringList{"cat", "dog"};
        QTest::newRow("lone LF") << QByteArray("dog\ncat\ndog\n") << QStringList{"cat", "dog"};
        QTest::newRow("lone CR") << QByteArray("dog\rcat") << QStringList{"cat", "dog"};
        QTest::newRow("no final break") << QByteArray("dog\r\ncat") << QStringList{"cat", "dog"};
        // A blank line between two breaks becomes the empty word, which sorts before every other
        // word.
        QTest::newRow("empty line between")
            << QByteArray("dog\r\n\r\ncat\r\n") << QStringList{"", "cat", "dog"};
        // One final break ends the last line without adding one, but a second break leaves an
        // empty line, so the empty word appears.
        QTest::newRow("two final breaks") << QByteArray("dog\r\n\r\n") << QStringList{"", "dog"};
        QTest::newRow("only a break") << QByteArray("\r\n") << QStringList{""};
        // No bytes give no lines at all, unlike a lone CR LF, which gives one empty line.
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        // A byte-order mark at the start of the file is dropped, so the first word is "sky" with
        // no extra bytes.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBFsky\r\nby\r\n") << QStringList{"by", "sky"};
    }
    void reading() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, shown);
        Write(Path("in.txt"), bytes);
        Open(Path("in.txt"));
        QCOMPARE(Shown(*window), shown);
        QVERIFY(dialogs->messages.isEmpty());
        QVERIFY(dialogs->errors.isEmpty());
        // A clean open remembers the file, so a later save can go back to it without a dialog.
        QCOMPARE(window->Document().CurrentFile(), Path("in.txt"));
    }

    void writing_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty set") << QStringList{} << QByteArray();
        // The saved text is sorted and has no repeats, and every word, the last included, ends in
        // CR LF. The empty set writes zero bytes.
        QTest::newRow("sorted, CR LF after the last too")
            << QStringList{"dog", "cat", "dog"} << QByteArray("cat\r\ndog\r\n");
    }
    void writing() {
        QFETCH(QStringList, words);
        QFETCH(QByteArray, bytes);
        for (const QString& w : words) AddWord(w);
        // With the file removed, a save that created nothing reads back as the unreadable marker,
        // so the empty-set row cannot pass by accident.
        QFile::remove(Path("out.txt"));
        SaveAs(Path("out.txt"));
        QCOMPARE(Read(Path("out.txt")), bytes);
        QVERIFY(dialogs->errors.isEmpty());
    }

    // The empty word, loaded from a blank line, is expected to survive the Clear button and a
    // later open of an empty file.
    void theEmptyWordComesFirstAndStays() {
        Write(Path("a.txt"), "dog\r\n\r\ncat\r\n");
        Open(Path("a.txt"));
        window->SaveBtn->click();
        // The save goes back to a.txt with no dialog, and the empty word is written first as a
        // bare CR LF.
        QCOMPARE(Read(Path("a.txt")), QByteArray("\r\ncat\r\ndog\r\n"));
        window->ClearBtn->click();
        QCOMPARE(Shown(*window), QStringList{""});
        window->MainBtn->click();
        Write(Path("empty.txt"), "");
        Open(Path("empty.txt"));
        QCOMPARE(Shown(*window), QStringList{""});
    }

    // --- Flows ---

    void openThenSaveGoesBackWithoutADialog() {
        // LF-only input with a repeat is saved back in place, sorted, without repeats and with CR
        // LF.
        Write(Path("words.txt"), "dog\r\ncat\r\ndog\r\n");
        Open(Path("words.txt"));
        window->SaveBtn->click();
        QCOMPARE(dialogs->saveDialogs, 0);
        QCOMPARE(Read(Path("words.txt")), QByteArray("cat\r\ndog\r\n"));
    }

    void cancelledOpenChangesNothing() {
        Write(Path("a.txt"), "sky\r\n");
        Open(Path("a.txt"));
        AddWord("by");
        const TState before = State();
        // std::nullopt is a cancelled dialog; TState covers the view and the current file.
        dialogs->openAnswers.push_back(std::nullopt);
        window->OpenFileBtn->click();
        QVERIFY(State() == before);
        QCOMPARE(dialogs->openInitialNames.last(),
                 Path("a.txt"));  // starts at the file opened last
    }

    // Without an open, Save As never sets the current file, so every save asks again. The two
    // files get the same bytes.
    void saveWithoutAnOpenAsksEveryTime() {
        AddWord("sky");
        SaveAs(Path("one.txt"));
        SaveAs(Path("two.txt"));
        QCOMPARE(dialogs->saveDialogs, 2);
        QCOMPARE(Read(Path("one.txt")), QByteArray("sky\r\n"));
        QCOMPARE(Read(Path("two.txt")), QByteArray("sky\r\n"));
        QVERIFY(window->Document().CurrentFile().isEmpty());
        dialogs->saveAnswers.push_back(std::nullopt);  // cancel: nothing is written
        window->SaveBtn->click();
        QCOMPARE(dialogs->saveDialogs, 3);
    }

    // The second open replaces both the word set and the current file. The save then writes b.txt
    // only, and a.txt keeps its own bytes.
    void aSecondOpenReplacesTheFirst() {
        Write(Path("a.txt"), "sky\r\nby\r\n");
        Write(Path("b.txt"), "dry\r\n");
        Open(Path("a.txt"));
        Open(Path("b.txt"));
        QCOMPARE(Shown(*window), QStringList{"dry"});
        AddWord("fly");
        window->SaveBtn->click();
        QCOMPARE(Read(Path("b.txt")), QByteArray("dry\r\nfly\r\n"));
        QCOMPARE(Read(Path("a.txt")), QByteArray("sky\r\nby\r\n"));
    }

    void skippedLinesAreReportedAndTheFileIsNotKept() {
        // Seven lines, of which five are expected to be skipped: the one with a leading space,
        // "Dog", the one holding a NUL, the Cyrillic one, and the 301-byte one. Only "ok" and
        // "fine" are loaded.
        const QByteArray bytes("ok\r\n cat\r\nDog\r\n" + QByteArray("n\0ul", 4) +
                               "\r\n\xd0\xba\xd0\xbe\xd1\x82\r\n" + QByteArray(300, 'z') +
                               "Z\r\nfine\r\n");
        Write(Path("mixed.txt"), bytes);
        Open(Path("mixed.txt"));
        QCOMPARE(Shown(*window), (QStringList{"fine", "ok"}));
        QCOMPARE(dialogs->messages.size(), 1);
        const QString report = dialogs->messages.first();
        QVERIFY2(report.contains(QStringLiteral("Пропущено строк: 5")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("строка 2: « cat»")), qPrintable(report));
        // A NUL in a skipped line is reported as the escape \x00, not as a raw zero character.
        QVERIFY2(report.contains(QStringLiteral("строка 4: «n\\x00ul»")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("строка 5: «кот»")), qPrintable(report));
        QVERIFY2(report.contains(QChar(0x2026)), qPrintable(report));  // the long line is shortened
        // The report stays short even though one skipped line alone is 301 bytes.
        QVERIFY(report.size() < 1000);
        // An open that skipped lines forgets the file, so a save cannot overwrite the lines it
        // dropped.
        QVERIFY(window->Document().CurrentFile().isEmpty());
        // So the save asks, and the user's file keeps its lines.
        dialogs->saveAnswers.push_back(std::nullopt);
        window->SaveBtn->click();
        QCOMPARE(dialogs->saveDialogs, 1);
        QCOMPARE(Read(Path("mixed.txt")), bytes);
    }

    void skippedLinesAreShownReadably_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Windows-1251") << QByteArray("\xef\xf0\xe8\xe2\xe5\xf2") << "привет";
        QTest::newRow("Windows-1251 capitals and yo") << QByteArray("\xc0\xdf \xa8\xb8") << "АЯ Ёё";
        // The code page's one undefined byte is shown as what it is.
        QTest::newRow("Windows-1251 undefined byte") << QByteArray("\xef\x98") << "п\\x98";
        QTest::newRow("UTF-8") << QByteArray("\xd0\xbf\xd1\x80\xd0\xb8") << "при";
        // A byte-order mark that is not at the start of the file is kept and shown escaped, not
        // stripped.
        QTest::newRow("second byte-order mark") << QByteArray("ab\xef\xbb\xbf") << "ab\\ufeff";
        QTest::newRow("zero-width space and joiner") << QByteArray(
                                                            "a\xe2\x80\x8b"
                                                            "b\xe2\x80\x8d")
                                                     << "a\\u200bb\\u200d";
        QTest::newRow("C1 control") << QByteArray("a\xc2\x85") << "a\\x85";
        QTest::newRow("tab") << QByteArray("a\tb") << "a\\x09b";
        // 'x' plus 100 two-byte letters is cut to 40 characters, 'x' and 39 letters, followed by
        // an ellipsis.
        QTest::newRow("UTF-8 cut at the limit")
            << QByteArray("x") + QByteArray("\xd0\xb6").repeated(100)
            << QString("x") + QString(39, QChar(0x0436)) + QChar(0x2026);
    }
    void skippedLinesAreShownReadably() {
        QFETCH(QByteArray, line);
        QFETCH(QString, shown);
        Write(Path("odd.txt"), "ok\r\n" + line + "\r\n");
        Open(Path("odd.txt"));
        // Exactly one report per open, however many lines it skipped.
        QCOMPARE(dialogs->messages.size(), 1);
        const QString report = dialogs->messages.first();
        QVERIFY2(report.contains(QStringLiteral("строка 2: «%1»").arg(shown)), qPrintable(report));
    }

    // --- Drops: one local file opens as the open command does ---

    void aDroppedFileOpens() {
        Write(Path("a.txt"), "sky\r\n");
        Write(Path("dropped.txt"), "dog\ncat\ndog\n");
        Open(Path("a.txt"));
        // The drop replaces a.txt. Only the earlier Open used the fake dialog, which
        // openInitialNames, still at one entry, confirms.
        QVERIFY(Drop(Mime({QUrl::fromLocalFile(Path("dropped.txt"))})));
        QTRY_COMPARE(Shown(*window), (QStringList{"cat", "dog"}));
        QCOMPARE(window->Document().CurrentFile(), Path("dropped.txt"));
        QCOMPARE(dialogs->openInitialNames.size(), 1);  // no dialog for the drop
        window->SaveBtn->click();
        // The LF-only dropped file is saved back in place as sorted CR LF text.
        QCOMPARE(Read(Path("dropped.txt")), QByteArray("cat\r\ndog\r\n"));

        // Its errors and reports are those of the open command.
        QVERIFY(Drop(Mime({QUrl::fromLocalFile(Path("missing.txt"))})));
        QTRY_COMPARE(dialogs->errors.size(), 1);
        QCOMPARE(dialogs->errors.first(),
                 QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                     .arg(Path("missing.txt")));
        QCOMPARE(window->Document().CurrentFile(), Path("dropped.txt"));
        // "No" has a capital, so it is skipped: one report, only "ok" shown, and the current file
        // cleared as after any open that skipped lines.
        Write(Path("mixed.txt"), "ok\r\nNo\r\n");
        QVERIFY(Drop(Mime({QUrl::fromLocalFile(Path("mixed.txt"))})));
        QTRY_COMPARE(dialogs->messages.size(), 1);
        QCOMPARE(Shown(*window), QStringList{"ok"});
        QVERIFY(window->Document().CurrentFile().isEmpty());
    }

    // A file manager may delete the original after a move: the drop asks
    // for a copy, from a source offering both, and refuses a move alone.
    void aDropAsksForACopy_data() {
        // Rows hold the actions the source offers and whether the window should accept the enter.
        QTest::addColumn<Qt::DropActions>("offered");
        QTest::addColumn<bool>("taken");
        QTest::newRow("move or copy") << (Qt::MoveAction | Qt::CopyAction) << true;
        QTest::newRow("move, copy or link")
            << (Qt::MoveAction | Qt::CopyAction | Qt::LinkAction) << true;
        QTest::newRow("move only") << Qt::DropActions(Qt::MoveAction) << false;
    }
    void aDropAsksForACopy() {
        QFETCH(Qt::DropActions, offered);
        QFETCH(bool, taken);
        Write(Path("dropped.txt"), "dog\n");
        const std::unique_ptr<QMimeData> mime(Mime({QUrl::fromLocalFile(Path("dropped.txt"))}));
        const QPoint at = window->OutputMemo->geometry().center();
        QDragEnterEvent enter(at, offered, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        // Only a source that offers a copy is accepted. A move-only source is refused at the
        // enter, so no drop follows.
        QCOMPARE(enter.isAccepted(), taken);
        if (!taken) return;
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        // The action must stay a copy on every move event too, not only on the enter.
        QDragMoveEvent move(at, offered, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &move);
        QCOMPARE(move.dropAction(), Qt::CopyAction);
        QDropEvent drop(QPointF(at), offered, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QVERIFY(drop.isAccepted());
        // The drop itself reports a copy, so a file manager keeps the original file.
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
        QTRY_COMPARE(Shown(*window), QStringList{"dog"});
    }

    void dropsThatAreNotOneLocalFileAreRefused_data() {
        // An int picks which refused drop to build in the switch below.
        QTest::addColumn<int>("kind");
        QTest::newRow("two files") << 0;
        QTest::newRow("a folder") << 1;
        QTest::newRow("a remote address") << 2;
        QTest::newRow("plain text") << 3;
    }
    void dropsThatAreNotOneLocalFileAreRefused() {
        QFETCH(int, kind);
        Write(Path("a.txt"), "sky\r\n");
        Write(Path("b.txt"), "dry\r\n");
        Open(Path("a.txt"));
        const TState before = State();
        // Whatever the switch builds, Drop takes ownership and frees it.
        QMimeData* mime = nullptr;
        switch (kind) {
            case 0:
                mime =
                    Mime({QUrl::fromLocalFile(Path("a.txt")), QUrl::fromLocalFile(Path("b.txt"))});
                break;
            case 1:
                // A local URL that points at the temporary folder itself, not at a file.
                mime = Mime({QUrl::fromLocalFile(dir->path())});
                break;
            case 2:
                mime = Mime({QUrl(QStringLiteral("https://localhost/words.txt"))});
                break;
            default:
                // Plain text holding a path but no URLs.
                mime = new QMimeData;
                mime->setText(Path("b.txt"));
        }
        QVERIFY(!Drop(mime));
        // Gives a drop handled later time to run, so a late change to the state would still be
        // caught.
        QTest::qWait(50);
        QVERIFY(State() == before);
        QVERIFY(dialogs->messages.isEmpty());
        QVERIFY(dialogs->errors.isEmpty());
    }

    // --- A load cut short ---

    // An open that runs out of memory part way is all or nothing: the set,
    // the view, the file opened before and the undo history stay.
    void aLoadCutShortChangesNothing() {
        Write(Path("a.txt"), "sky\r\n");
        // Index i gives the letters i%26, i/26 and i%7, so all 200 words differ. For example, i=27
        // gives "bbg".
        QByteArray big;  // 200 words of 2 to 3 letters: far more than 50 nodes
        for (int i = 0; i < 200; ++i)
            big +=
                QByteArray(1, char('a' + i % 26)) + char('a' + i / 26) + char('a' + i % 7) + "\n";
        Write(Path("big.txt"), big);
        Open(Path("a.txt"));
        AddWord("emu");
        // The budget is set only after a.txt and "emu" are in, so the set already uses some of the
        // 50 nodes when the big open starts.
        window->Document().SetMemoryBudget(wordtrie::TMemoryBudget::ForNodes(50));
        Open(Path("big.txt"));
        QCOMPARE(dialogs->errors, QStringList{"Out of memory."});
        QCOMPARE(Shown(*window), (QStringList{"emu", "sky"}));
        // Reads the trie itself, not only the view, so the data and the display are both shown
        // unchanged.
        wordtrie::TStringList now;
        window->Document().Trie().ShowIn(now);
        QCOMPARE(now.ToVector(), (std::vector<std::string>{"emu", "sky"}));
        QCOMPARE(window->Document().CurrentFile(), Path("a.txt"));
        // The failed open must not clear the modified flag left by the Add.
        QVERIFY(window->Document().IsModified());
        // The next undo is the Add's, and a save goes where it went.
        window->Document().Undo();
        QCOMPARE(Shown(*window), QStringList{"sky"});
        window->Document().Redo();
        window->SaveBtn->click();
        QCOMPARE(dialogs->saveDialogs, 0);
        QCOMPARE(Read(Path("a.txt")), QByteArray("emu\r\nsky\r\n"));
    }

    void aLoadCutShortOnAnEmptySetKeepsTheFile() {
        // Nothing was there and nothing came in: the set is what it was.
        Write(Path("empty.txt"), "");
        Write(Path("long.txt"), "abcdefgh\r\n");
        Open(Path("empty.txt"));
        // "abcdefgh" needs more nodes than the budget of 2 allows, so the open fails and the
        // remembered file stays empty.txt.
        window->Document().SetMemoryBudget(wordtrie::TMemoryBudget::ForNodes(2));
        Open(Path("long.txt"));
        QCOMPARE(dialogs->errors, QStringList{"Out of memory."});
        QVERIFY(Shown(*window).isEmpty());
        QCOMPARE(window->Document().CurrentFile(), Path("empty.txt"));
    }

    // --- The memory the system has ---

    // An open grows the set only as far as the memory available when it
    // starts allows, less the margin; a stand-in for /proc/meminfo says how
    // much there is.
    void anOpenStopsWhereTheAvailableMemoryEnds_data() {
        // 1.1 allows 10% more nodes than the list needs; 0.5 allows half.
        QTest::addColumn<double>("room");  // nodes the memory holds, per node the list needs
        QTest::addColumn<bool>("fits");
        QTest::newRow("room for the list") << 1.1 << true;
        QTest::newRow("room for half") << 0.5 << false;
    }
    void anOpenStopsWhereTheAvailableMemoryEnds() {
        QFETCH(double, room);
        QFETCH(bool, fits);
        QByteArray big;  // 2,000 words of 4 letters
        // A fixed seed gives the same 2,000 words every run. Repeats among them are possible.
        QRandomGenerator letters(16);
        for (int i = 0; i < 2000; ++i) {
            for (int k = 0; k < 4; ++k) big += char('a' + letters.bounded(26));
            big += "\n";
        }
        Write(Path("big.txt"), big);
        wordtrie::TStringList lines;
        // The nodes the list needs are counted by loading the same lines into a separate trie.
        wordtrie::AppendLines(std::string_view(big.constData(), big.size()), lines);
        wordtrie::TTrie measure;
        measure.LoadFrom(lines);
        const std::size_t needed = measure.NodeCount();
        QVERIFY(needed > 2000);

        Write(Path("a.txt"), "sky\r\n");
        Open(Path("a.txt"));
        // MemAvailable is the margin plus room times the measured nodes, at sizeof(TNode) each,
        // written in kB. Dividing by 1024 rounds down.
        const std::uint64_t more = static_cast<std::uint64_t>(room * double(needed));
        Write(Path("meminfo"), QByteArray("MemTotal: 99999999 kB\nMemAvailable: ") +
                                   QByteArray::number((wordtrie::TMemoryBudget::kMinMarginBytes +
                                                       more * sizeof(wordtrie::TNode)) /
                                                      1024) +
                                   " kB\n");
        window->Document().SetMemoryBudget(wordtrie::TMemoryBudget(Path("meminfo").toStdString()));
        Open(Path("big.txt"));
        if (fits) {
            QCOMPARE(dialogs->errors, QStringList{});
            // On success the node count is exactly the list's, with nothing left of "sky", so the
            // open replaced the set.
            QCOMPARE(window->Document().Trie().NodeCount(), needed);
            QCOMPARE(window->Document().CurrentFile(), Path("big.txt"));
            return;
        }
        QCOMPARE(dialogs->errors, QStringList{"Out of memory."});
        // Nothing of the file stays.
        QCOMPARE(Shown(*window), QStringList{"sky"});
        // Four nodes: the root and one each for s, k and y.
        QCOMPARE(window->Document().Trie().NodeCount(), std::size_t{4});
        QCOMPARE(window->Document().CurrentFile(), Path("a.txt"));
    }

    // With less available than the margin, an Add that needs a new node is
    // refused too, and the set stays as it was; Delete needs none.
    void anAddPastTheAvailableMemoryIsRefused() {
        Write(Path("meminfo"), "MemAvailable: 100000 kB\n");
        // "sky" is added before the budget is set, so it succeeds. "skyline" needs new nodes and
        // is refused.
        AddWord("sky");
        window->Document().SetMemoryBudget(wordtrie::TMemoryBudget(Path("meminfo").toStdString()));
        AddWord("skyline");
        QCOMPARE(dialogs->errors, QStringList{"Out of memory."});
        QCOMPARE(Shown(*window), QStringList{"sky"});
        window->WrdEdit->setText("sky");
        window->DelBtn->click();
        // Still one error: the Delete succeeded under the same budget.
        QCOMPARE(dialogs->errors.size(), 1);
        QCOMPARE(Shown(*window), QStringList{});
    }

    void aFullDiskLeavesTheOldFileAsItWas() {
        const QString mountPoint = Path("tiny");
        QDir(dir->path()).mkdir("tiny");
        // Each test needs root to mount; otherwise it is skipped. QSKIP runs before Unmount
        // exists, so a failed mount is never unmounted.
        if (geteuid() != 0 ||
            mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("needs root and tmpfs to mount a 64 KiB file system; not available here");
        // The destructor unmounts on every way out of the test, including a failed QCOMPARE.
        struct Unmount {
            QByteArray path;
            ~Unmount() { umount(path.constData()); }
        } unmount{mountPoint.toLocal8Bit()};

        const QString target = mountPoint + "/words.txt";
        const QByteArray old = QByteArray("old\r\n").repeated(4000);  // 20,000 bytes
        Write(target, old);
        Open(target);
        // 676 words of 152 letters each, 154 bytes with CR LF, make about 104,000 bytes: more than
        // the 64 KiB file system holds.
        for (int i = 0; i < 26 * 26; ++i)
            AddWord(QString(QChar('a' + i / 26)) + QChar('a' + i % 26) +
                    QString(150, QLatin1Char('q')));
        window->SaveBtn->click();
        QCOMPARE(dialogs->errors, QStringList{"Stream write error."});
        QCOMPARE(Read(target), old);
        // Only the old file is left in the folder, with nothing else beside it.
        QCOMPARE(QDir(mountPoint).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"words.txt"});
    }

    // --- Size ---

    void aMillionWordsRoundTrip() {
        QByteArray file, sorted;
        QStringList words;
        words.reserve(1000000);
        for (int i = 0; i < 1000000; ++i) {
            QString w;
            // The digits of i in base 26, lowest first. For example, 0 gives "a", 1 gives "b" and
            // 26 gives "ab", so all one million words differ.
            for (int n = i;; n /= 26) {
                w += QChar('a' + n % 26);
                if (n < 26) break;
            }
            words << w;
        }
        QStringList order = words;
        QRandomGenerator shuffler(20261216);  // the same order every run
        std::shuffle(order.begin(), order.end(), shuffler);
        for (const QString& w : order) file += w.toLatin1() + "\n";
        // For lowercase ASCII words QString order is byte order, which is the order the saved file
        // should have.
        std::sort(words.begin(), words.end());
        for (const QString& w : words) sorted += w.toLatin1() + "\r\n";
        Write(Path("big.txt"), file);
        Open(Path("big.txt"));
        // One view line per distinct word.
        QCOMPARE(window->OutputMemo->Lines().AsList().Count(), std::size_t{1000000});
        window->SaveBtn->click();  // back to big.txt
        QCOMPARE(Read(Path("big.txt")), sorted);
        QVERIFY(dialogs->errors.isEmpty());
    }

    // --- The real dialog, end to end ---

    void endToEndThroughTheRealDialog() {
        Write(Path("list.txt"), "dog\ncat\n");
        // Built with no fake dialogs, so the open button shows a real QFileDialog.
        TMainFrm real;
        real.show();
        QVERIFY(QTest::qWaitForWindowExposed(&real));
        bool typed = false;
        // The click blocks in the modal dialog, so this timer fires inside the dialog's own event
        // loop. A failing QVERIFY there leaves only the lambda, and the check on typed then fails.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QStringLiteral("OpenDialog"));
            // Text files first, and chosen; every file on demand.
            QCOMPARE(dialog->nameFilters(), (QStringList{"textfiles (*.txt)", "Все файлы (*)"}));
            QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("textfiles"));  // details hidden
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            name->setText(Path("list.txt"));
            // Return accepts the dialog with the typed path, and the click then returns.
            QTest::keyClick(name, Qt::Key_Return);
            typed = true;
        });
        real.OpenFileBtn->click();
        QVERIFY(typed);
        QCOMPARE(real.Document().CurrentFile(), Path("list.txt"));
        real.WrdEdit->setText("sky");
        real.AddBtn->click();
        real.SaveBtn->click();
        // The save goes back to list.txt without a dialog, with "sky" sorted in after the loaded
        // words.
        QCOMPARE(Read(Path("list.txt")), QByteArray("cat\r\ndog\r\nsky\r\n"));
    }
};

// Creates the QApplication the window needs and runs every private slot in the class.
QTEST_MAIN(WordListFileTest)
#include "WordListFileTest.moc"
