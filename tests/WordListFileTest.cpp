// Opening and saving word lists through the real window, with real files in
// temporary folders: the format byte for byte, the flows, and every error.
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "LineView.h"
#include "UMain.h"
#include "WindowTestSupport.h"
#include "WordListFile.h"

using wordtrie::TMainFrm;

namespace {

QByteArray Read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

class WordListFileTest : public QObject, private TTestWindow {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    QString Path(const QString& name) const { return dir->filePath(name); }
    void Open(const QString& path) {
        dialogs->openAnswers.push_back(path);
        window->OpenFileBtn->click();
    }
    void SaveAs(const QString& path) {
        dialogs->saveAnswers.push_back(path);
        window->SaveBtn->click();
    }
    void AddWord(const QString& word) {
        window->WrdEdit->setText(word);
        window->AddBtn->click();
    }
    // Everything an error must leave as it was.
    struct TState {
        QStringList shown;
        QString currentFile;
        bool operator==(const TState&) const = default;
    };
    TState State() const { return {Shown(*window), window->CurrentFile()}; }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(Create());
    }
    void cleanup() {
        Destroy();
        dir.reset();
    }

    // --- Format ---

    void reading_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("CR LF with a repeat")
            << QByteArray("dog\r\ncat\r\ndog\r\n") << QStringList{"cat", "dog"};
        QTest::newRow("lone LF") << QByteArray("dog\ncat\ndog\n") << QStringList{"cat", "dog"};
        QTest::newRow("lone CR") << QByteArray("dog\rcat") << QStringList{"cat", "dog"};
        QTest::newRow("no final break") << QByteArray("dog\r\ncat") << QStringList{"cat", "dog"};
        QTest::newRow("empty line between")
            << QByteArray("dog\r\n\r\ncat\r\n") << QStringList{"", "cat", "dog"};
        QTest::newRow("two final breaks") << QByteArray("dog\r\n\r\n") << QStringList{"", "dog"};
        QTest::newRow("only a break") << QByteArray("\r\n") << QStringList{""};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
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
        QCOMPARE(window->CurrentFile(), Path("in.txt"));
    }

    void writing_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty set") << QStringList{} << QByteArray();
        QTest::newRow("sorted, CR LF after the last too")
            << QStringList{"dog", "cat", "dog"} << QByteArray("cat\r\ndog\r\n");
    }
    void writing() {
        QFETCH(QStringList, words);
        QFETCH(QByteArray, bytes);
        for (const QString& w : words) AddWord(w);
        QFile::remove(Path("out.txt"));
        SaveAs(Path("out.txt"));
        QCOMPARE(Read(Path("out.txt")), bytes);
        QVERIFY(dialogs->errors.isEmpty());
    }

    void theEmptyWordComesFirstAndStays() {
        Write(Path("a.txt"), "dog\r\n\r\ncat\r\n");
        Open(Path("a.txt"));
        window->SaveBtn->click();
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
        dialogs->openAnswers.push_back(std::nullopt);
        window->OpenFileBtn->click();
        QVERIFY(State() == before);
        QCOMPARE(dialogs->openInitialNames.last(),
                 Path("a.txt"));  // starts at the file opened last
    }

    void saveWithoutAnOpenAsksEveryTime() {
        AddWord("sky");
        SaveAs(Path("one.txt"));
        SaveAs(Path("two.txt"));
        QCOMPARE(dialogs->saveDialogs, 2);
        QCOMPARE(Read(Path("one.txt")), QByteArray("sky\r\n"));
        QCOMPARE(Read(Path("two.txt")), QByteArray("sky\r\n"));
        QVERIFY(window->CurrentFile().isEmpty());
        dialogs->saveAnswers.push_back(std::nullopt);  // cancel: nothing is written
        window->SaveBtn->click();
        QCOMPARE(dialogs->saveDialogs, 3);
    }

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
        QVERIFY2(report.contains(QStringLiteral("строка 4: «n\\x00ul»")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("строка 5: «кот»")), qPrintable(report));
        QVERIFY2(report.contains(QChar(0x2026)), qPrintable(report));  // the long line is shortened
        QVERIFY(report.size() < 1000);
        QVERIFY(window->CurrentFile().isEmpty());
        // So the save asks, and the user's file keeps its lines.
        dialogs->saveAnswers.push_back(std::nullopt);
        window->SaveBtn->click();
        QCOMPARE(dialogs->saveDialogs, 1);
        QCOMPARE(Read(Path("mixed.txt")), bytes);
    }

    // --- Errors: each one changes nothing ---

    void openErrors_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing folder") << "missing/words.txt"
                                        << "Cannot open file \"%1\". No such file or directory.";
        QTest::newRow("folder for a file") << "folder"
                                           << "Cannot open file \"%1\". Is a directory.";
        QTest::newRow("too large") << "large.txt"
                                   << "Text exceeds memo capacity.";
    }
    void openErrors() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QDir(dir->path()).mkdir("folder");
        QFile large(Path("large.txt"));
        QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(wordtrie::kMaxWordListBytes + 1));
        large.close();
        Write(Path("a.txt"), "sky\r\n");
        Open(Path("a.txt"));
        AddWord("by");
        const TState before = State();
        Open(Path(name));
        QCOMPARE(dialogs->errors,
                 QStringList{error.contains("%1") ? error.arg(Path(name)) : error});
        QVERIFY(State() == before);
        window->SaveBtn->click();  // still goes to the file opened last
        QCOMPARE(Read(Path("a.txt")), QByteArray("by\r\nsky\r\n"));
    }

    void saveErrors_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing folder") << "missing/out.txt"
                                        << "Cannot create file \"%1\". No such file or directory.";
        QTest::newRow("folder for a file") << "folder"
                                           << "Cannot create file \"%1\". Is a directory.";
    }
    void saveErrors() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QDir(dir->path()).mkdir("folder");
        AddWord("sky");
        const TState before = State();
        SaveAs(Path(name));
        QCOMPARE(dialogs->errors, QStringList{error.arg(Path(name))});
        QVERIFY(State() == before);
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"folder"});
    }

    void aFullDiskLeavesTheOldFileAsItWas() {
        const QString mountPoint = Path("tiny");
        QDir(dir->path()).mkdir("tiny");
        if (geteuid() != 0 ||
            mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("needs root and tmpfs to mount a 64 KiB file system; not available here");
        struct Unmount {
            QByteArray path;
            ~Unmount() { umount(path.constData()); }
        } unmount{mountPoint.toLocal8Bit()};

        const QString target = mountPoint + "/words.txt";
        const QByteArray old = QByteArray("old\r\n").repeated(4000);  // 20,000 bytes
        Write(target, old);
        Open(target);
        for (int i = 0; i < 26 * 26; ++i)
            AddWord(QString(QChar('a' + i / 26)) + QChar('a' + i % 26) +
                    QString(150, QLatin1Char('q')));
        window->SaveBtn->click();
        QCOMPARE(dialogs->errors, QStringList{"Stream write error."});
        QCOMPARE(Read(target), old);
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
            for (int n = i;; n /= 26) {
                w += QChar('a' + n % 26);
                if (n < 26) break;
            }
            words << w;
        }
        QStringList order = words;
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
        for (const QString& w : order) file += w.toLatin1() + "\n";
        std::sort(words.begin(), words.end());
        for (const QString& w : words) sorted += w.toLatin1() + "\r\n";
        Write(Path("big.txt"), file);
        Open(Path("big.txt"));
        QCOMPARE(window->OutputMemo->List().Count(), std::size_t{1000000});
        window->SaveBtn->click();  // back to big.txt
        QCOMPARE(Read(Path("big.txt")), sorted);
        QVERIFY(dialogs->errors.isEmpty());
    }

    // --- The real dialog, end to end ---

    void endToEndThroughTheRealDialog() {
        Write(Path("list.txt"), "dog\ncat\n");
        TMainFrm real;
        real.show();
        QVERIFY(QTest::qWaitForWindowExposed(&real));
        bool typed = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QStringLiteral("OpenDialog"));
            QCOMPARE(dialog->nameFilters(), QStringList{"textfiles (*.txt)"});
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            name->setText(Path("list.txt"));
            QTest::keyClick(name, Qt::Key_Return);
            typed = true;
        });
        real.OpenFileBtn->click();
        QVERIFY(typed);
        QCOMPARE(real.CurrentFile(), Path("list.txt"));
        real.WrdEdit->setText("sky");
        real.AddBtn->click();
        real.SaveBtn->click();
        QCOMPARE(Read(Path("list.txt")), QByteArray("cat\r\ndog\r\nsky\r\n"));
    }
};

QTEST_MAIN(WordListFileTest)
#include "WordListFileTest.moc"
