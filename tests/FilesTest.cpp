// Word list files below the window, with real files in temporary folders:
// saves killed part way through. Needs no display.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <thread>

#include "SaveChild.h"
#include "TStrings.h"
#include "WordListFile.h"

namespace {

// A file's bytes, or a marker when it cannot be read.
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

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

}  // namespace

class FilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    QString Path(const QString& name) const { return dir->filePath(name); }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() { dir.reset(); }

    // --- The text a save writes ---

    // A save writes the lines a piece at a time: whatever the pieces, the
    // file holds every line followed by CR LF, as one join of them would.
    void aSaveWritesEveryLineWhateverThePieces_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("length");
        QTest::newRow("no line") << 0 << 0;
        QTest::newRow("one empty line") << 1 << 0;
        QTest::newRow("lines over three pieces") << 2'600'000 << 8;
        QTest::newRow("one line longer than a piece") << 1 << (9 << 20);
        QTest::newRow("lines of a piece each") << 3 << ((8 << 20) - 2);
    }
    void aSaveWritesEveryLineWhateverThePieces() {
        QFETCH(int, lines);
        QFETCH(int, length);
        wordtrie::TStringList list;
        std::string line(static_cast<std::size_t>(length), 'a');
        for (int i = 0; i < lines; ++i) {
            if (length > 0) line[static_cast<std::size_t>(i) % line.size()] = 'b';
            list.Add(line);
        }
        const QString path = Path("list.txt");
        wordtrie::WriteWordListFile(path, list);
        const std::string joined = wordtrie::JoinLines(list);
        QVERIFY(Read(path) == QByteArray::fromStdString(joined));
    }

    // --- Saves killed part way through ---

    // A save killed at any point leaves the old text or the new one, byte
    // for byte; what it leaves beside them is gone after the next save into
    // the folder. The kills fall anywhere from the start of the save to a
    // little past its usual end. The unnamed temporary file is what most file systems get;
    // the named one is what the others get.
    void aKilledSaveLeavesTheOldOrTheNewText_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("unnamed temporary") << "unnamed";
        QTest::newRow("named temporary") << "named";
    }
    void aKilledSaveLeavesTheOldOrTheNewText() {
        QFETCH(QString, kind);
        const QByteArray texts[2] = {SaveChildText(0), SaveChildText(1)};
        const QString path = Path("words.txt");
        Write(path, texts[0]);
        // Starts a save of text `variant` and waits until the child has made
        // the list and is about to save it.
        const auto save = [&](QProcess& child, int variant) {
            child.start(WORDTRIE_SAVE_CHILD, {path, QString::number(variant), kind});
            return child.waitForStarted() && child.waitForReadyRead(60000) &&
                   child.readLine() == "ready\n";
        };
        // One whole save, to know how long one takes.
        qint64 wholeSave = 0;  // microseconds
        {
            QProcess child;
            QVERIFY(save(child, 1));
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitCode(), 0);
            wholeSave = child.readLine().trimmed().toLongLong();
            QVERIFY(wholeSave > 0);
        }
        QCOMPARE(Read(path), texts[1]);

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        wordtrie::TStringList small;
        small.Add("sky");
        int current = 1, newTexts = 0, leftBehind = 0;
        for (int kill = 0; kill < 50; ++kill) {
            const QString where = QStringLiteral("kill %1, seed %2").arg(kill).arg(seed);
            const int next = 1 - current;
            QProcess child;
            QVERIFY(save(child, next));
            std::this_thread::sleep_for(std::chrono::microseconds(
                random.bounded(static_cast<quint32>(wholeSave + wholeSave / 4))));
            child.kill();
            QVERIFY(child.waitForFinished(60000));
            const QByteArray now = Read(path);
            QVERIFY2(now == texts[current] || now == texts[next], qPrintable(where));
            if (now == texts[next]) {
                current = next;
                ++newTexts;
            }
            if (Entries(dir->path()).size() > (kill == 0 ? 1 : 2)) ++leftBehind;
            wordtrie::WriteWordListFile(Path("other.txt"), small);
            QVERIFY2(Entries(dir->path()) == (QStringList{"other.txt", "words.txt"}),
                     qPrintable(where + ": " + Entries(dir->path()).join(' ')));
        }
        qInfo(
            "A whole save took %lld us; of 50 kills, %d left the new text and %d left a "
            "temporary file",
            wholeSave, newTexts, leftBehind);
    }
};

QTEST_GUILESS_MAIN(FilesTest)
#include "FilesTest.moc"
