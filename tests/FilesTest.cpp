// Word list files below the window, with real files in temporary folders:
// saves killed part way through, and saves whose calls fail one at a time
// (tests/FaultShim.cpp, preloaded into the save child). Needs no display.
#include <link.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <cstring>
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

QString Described(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString UnconfirmedText(int error) {
    return QStringLiteral("Файл сохранён, но система не подтвердила запись на диск: %1")
        .arg(Described(error));
}

// A sanitizer's runtime must come first among the libraries a child loads:
// the one this process has, if any, goes before the fault shim.
QString SanitizerRuntime() {
    QString found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const QString name = QString::fromLocal8Bit(info->dlpi_name);
            if (name.contains(QLatin1String("libasan")) ||
                name.contains(QLatin1String("clang_rt.asan"))) {
                *static_cast<QString*>(data) = name;
                return 1;
            }
            return 0;
        },
        &found);
    return found;
}

// One call of a save to fail, as FaultShim.cpp takes it.
struct TFault {
    QString call;  // empty: none
    int nth = 0;
    int error = 0;
    bool onward = false;  // that call and every later one of its kind
    QString refuse;       // "create" or "rename": the folder takes no new file
};

struct TSaved {
    int exitCode = -1;  // save_child's: 0 saved, 1 failed, 4 unconfirmed
    QString error;
    bool failedACall = false;  // the fault came due
};

// Runs save_child on `path` with the shim failing `fault` in `folder`.
TSaved SaveWithFault(const QString& folder, const QString& path, int variant, int lines,
                     const QString& kind, const TFault& fault, const QString& user = {}) {
    const QString log = QFileInfo(folder).absolutePath() + QStringLiteral("/fault.log");
    // Emptied, not removed: a child run as another user may not make it.
    if (QFileInfo::exists(log)) QFile(log).resize(0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString runtime = SanitizerRuntime();
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       (runtime.isEmpty() ? QString() : runtime + QLatin1Char(':')) +
                           QStringLiteral(WORDTRIE_FAULT_SHIM));
    environment.insert(QStringLiteral("WORDTRIE_FAULT_DIR"), folder);
    environment.insert(QStringLiteral("WORDTRIE_FAULT_CALL"), fault.call);
    environment.insert(QStringLiteral("WORDTRIE_FAULT_NTH"), QString::number(fault.nth));
    environment.insert(QStringLiteral("WORDTRIE_FAULT_ERRNO"), QString::number(fault.error));
    environment.insert(QStringLiteral("WORDTRIE_FAULT_ONWARD"), fault.onward ? "1" : "0");
    environment.insert(QStringLiteral("WORDTRIE_FAULT_REFUSE"), fault.refuse);
    environment.insert(QStringLiteral("WORDTRIE_FAULT_LOG"), log);
    QProcess child;
    child.setProcessEnvironment(environment);
    QStringList arguments{path, QString::number(variant), kind, QString::number(lines)};
    if (!user.isEmpty()) arguments << user;
    child.start(QStringLiteral(WORDTRIE_SAVE_CHILD), arguments);
    TSaved saved;
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit) {
        saved.error = QStringLiteral("the child did not finish: ") + child.errorString() +
                      QString::fromUtf8(child.readAllStandardError());
        return saved;
    }
    saved.exitCode = child.exitCode();
    saved.error = QString::fromUtf8(child.readAllStandardError()).trimmed();
    saved.failedACall = QFileInfo(log).size() > 0;
    return saved;
}

// A tmpfs of its own, unmounted when it goes.
class TMount {
public:
    TMount(const QString& at, const QByteArray& options) : at_(QFile::encodeName(at)) {
        mounted_ = ::mount("tmpfs", at_.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TMount() {
        if (mounted_) ::umount2(at_.constData(), MNT_DETACH);
    }
    TMount(const TMount&) = delete;
    TMount& operator=(const TMount&) = delete;
    bool Mounted() const { return mounted_; }

private:
    QByteArray at_;
    bool mounted_ = false;
};

// The blocks free for users on the file system of `path`, and their size.
struct TFree {
    qint64 blocks = -1;
    qint64 blockSize = 0;
};
TFree FreeAt(const QString& path) {
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0 || fs.f_frsize == 0) return {};
    return {static_cast<qint64>(fs.f_bavail), static_cast<qint64>(fs.f_frsize)};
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

    // --- Saves whose calls fail ---

    // Each call a save makes under the folder fails in turn, the first, the
    // second and so on until the save makes no more: afterwards the file
    // holds the old text or the new one, byte for byte, and what the save
    // says is true. Saved: the new text. The text is in place but not
    // confirmed: the new text. Failed: the old text. Nothing is left beside
    // the file. The new or the old text is over 8 MiB, two pieces.
    void aFailedCallLeavesTheOldOrTheNewText_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refuse");
        QTest::addColumn<int>("oldLines");
        QTest::addColumn<int>("newLines");
        QTest::newRow("unnamed temporary") << "unnamed"
                                           << "" << 25000 << 67000;
        QTest::newRow("named temporary") << "named"
                                         << "" << 25000 << 67000;
        QTest::newRow("in place, longer text") << "unnamed"
                                               << "create" << 25000 << 67000;
        QTest::newRow("in place, shorter text") << "unnamed"
                                                << "create" << 67000 << 25000;
        QTest::newRow("in place after a refused rename") << "unnamed"
                                                         << "rename" << 25000 << 67000;
    }
    void aFailedCallLeavesTheOldOrTheNewText() {
        QFETCH(QString, kind);
        QFETCH(QString, refuse);
        QFETCH(int, oldLines);
        QFETCH(int, newLines);
        const QByteArray oldText = SaveChildText(0, oldLines), newText = SaveChildText(1, newLines);
        const QString folder = Path("f");
        QVERIFY(QDir(dir->path()).mkdir("f"));
        const QString path = folder + "/words.txt";
        const struct {
            const char* call;
            int error;
        } faults[] = {
            {"write", ENOSPC}, {"pwrite", ENOSPC}, {"pwrite", EDQUOT},    {"pwrite", EIO},
            {"fsync", EIO},    {"rename", EIO},    {"rename", EACCES},    {"openat", EACCES},
            {"openat", EIO},   {"linkat", EIO},    {"fallocate", ENOSPC}, {"fallocate", EOPNOTSUPP},
        };
        int failed = 0, unconfirmed = 0, saved = 0;
        for (const auto& fault : faults) {
            for (int nth = 1;; ++nth) {
                const QString where = QStringLiteral("%1 #%2 failing with %3")
                                          .arg(QLatin1String(fault.call))
                                          .arg(nth)
                                          .arg(Described(fault.error));
                QVERIFY2(nth <= 50, qPrintable(where + ": the save makes no end of calls"));
                Write(path, oldText);
                const TSaved result =
                    SaveWithFault(folder, path, 1, newLines, kind,
                                  {QLatin1String(fault.call), nth, fault.error, false, refuse});
                const QByteArray now = Read(path);
                const QString outcome = QStringLiteral("%1: exit %2, \"%3\", the file holds %4")
                                            .arg(where)
                                            .arg(result.exitCode)
                                            .arg(result.error)
                                            .arg(now == oldText   ? "the old text"
                                                 : now == newText ? "the new text"
                                                                  : "neither");
                QVERIFY2(Entries(folder) == QStringList{"words.txt"},
                         qPrintable(outcome + "; beside it: " + Entries(folder).join(' ')));
                if (!result.failedACall) {
                    // Past the last such call: the save as it is without faults.
                    QVERIFY2(result.exitCode == 0 && now == newText, qPrintable(outcome));
                    break;
                }
                switch (result.exitCode) {
                    case 0:
                        QVERIFY2(now == newText, qPrintable(outcome));
                        ++saved;
                        break;
                    case 4:
                        QVERIFY2(now == newText && result.error == UnconfirmedText(fault.error),
                                 qPrintable(outcome));
                        ++unconfirmed;
                        break;
                    case 1:
                        QVERIFY2(now == oldText, qPrintable(outcome));
                        ++failed;
                        break;
                    default:
                        QFAIL(qPrintable(outcome));
                }
            }
        }
        qInfo("%d failed calls: %d saves still saved, %d unconfirmed, %d failed with the old text",
              saved + unconfirmed + failed, saved, unconfirmed, failed);
    }

    // A folder whose sync fails after the rename: the file holds the new
    // text, and the save says so rather than that it failed.
    void aFailedFolderSyncSaysTheTextIsSaved_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("unnamed temporary") << "unnamed";
        QTest::newRow("named temporary") << "named";
    }
    void aFailedFolderSyncSaysTheTextIsSaved() {
        QFETCH(QString, kind);
        const QString folder = Path("f");
        QVERIFY(QDir(dir->path()).mkdir("f"));
        const QString path = folder + "/words.txt";
        Write(path, SaveChildText(0));
        // The temporary file's sync, then the folder's.
        const TSaved result =
            SaveWithFault(folder, path, 1, 25000, kind, {"fsync", 2, EIO, false, {}});
        QVERIFY(result.failedACall);
        QCOMPARE(result.exitCode, 4);
        QCOMPARE(
            result.error,
            QStringLiteral(
                "Файл сохранён, но система не подтвердила запись на диск: Input/output error"));
        QVERIFY(Read(path) == SaveChildText(1));
    }

    // A 9 MiB file in a folder that takes no new file, saved over in place:
    // the second 8 MiB piece finds the disk full. The file keeps its old
    // text, byte for byte. Once with the shim refusing the new file, once
    // for real: a folder of root's, and the file and the save nobody's.
    void aFullDiskAtTheSecondPieceKeepsTheOldText_data() {
        QTest::addColumn<bool>("asNobody");
        QTest::newRow("folder refusing new files") << false;
        QTest::newRow("root's folder, saved as nobody") << true;
    }
    void aFullDiskAtTheSecondPieceKeepsTheOldText() {
        QFETCH(bool, asNobody);
        const passwd* nobody = ::getpwnam("nobody");
        if (asNobody && (::geteuid() != 0 || !nobody))
            QSKIP("needs root and a user nobody to save as nobody in a folder root owns");
        const QString folder = Path("f");
        QVERIFY(QDir(dir->path()).mkdir("f"));
        const QString path = folder + "/words.txt";
        const QByteArray oldText = SaveChildText(0, 67000).left(9437184);
        Write(path, oldText);
        if (asNobody) {
            QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid),
                     0);
            // Where the shim tells what it failed.
            Write(Path("fault.log"), {});
            QCOMPARE(::chmod(QFile::encodeName(Path("fault.log")).constData(), 0666), 0);
        }
        const TSaved result = SaveWithFault(folder, path, 1, 67000, "unnamed",
                                            {"pwrite", 2, ENOSPC, false, asNobody ? "" : "create"},
                                            asNobody ? "nobody" : "");
        QVERIFY2(result.failedACall, qPrintable(result.error));
        QCOMPARE(result.error, QStringLiteral("Stream write error"));
        QCOMPARE(result.exitCode, 1);
        QVERIFY(Read(path) == oldText);
        QCOMPARE(Entries(folder), QStringList{"words.txt"});
    }

    // When even the old text cannot be written back, the save says the file
    // is mixed, as it is.
    void aFailedRestoreSaysTheFileIsMixed() {
        const QString folder = Path("f");
        QVERIFY(QDir(dir->path()).mkdir("f"));
        const QString path = folder + "/words.txt";
        const QByteArray oldText = SaveChildText(0, 67000);
        Write(path, oldText);
        const TSaved result =
            SaveWithFault(folder, path, 1, 67000, "unnamed", {"pwrite", 2, EIO, true, "create"});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.error,
                 QStringLiteral("Cannot restore file \"%1\". A save failed part way, and the "
                                "file holds part of the new text: Input/output error")
                     .arg(path));
        const QByteArray now = Read(path);
        QVERIFY(now != oldText && now != SaveChildText(1, 67000));
    }

    // A folder that takes no new file, on a file system nearly full: the
    // save in place takes over the old text's blocks, so it needs free room
    // only for what the new text adds. With less room than the whole new
    // text but enough for its growth, it saves; with less than the growth,
    // it is refused before anything is touched.
    void anInPlaceSaveNeedsRoomOnlyForItsGrowth_data() {
        QTest::addColumn<bool>("growthFits");
        QTest::newRow("room for the growth, not for the whole text") << true;
        QTest::newRow("no room even for the growth") << false;
    }
    void anInPlaceSaveNeedsRoomOnlyForItsGrowth() {
        QFETCH(bool, growthFits);
        if (::geteuid() != 0) QSKIP("needs root to mount a small tmpfs of its own");
        const QString mountPoint = Path("m");
        QVERIFY(QDir(dir->path()).mkdir("m"));
        TMount mount(mountPoint, "size=2m");
        if (!mount.Mounted()) QSKIP("cannot mount a tmpfs here");
        const QString folder = mountPoint + "/f";
        QVERIFY(QDir(mountPoint).mkdir("f"));
        const QString path = folder + "/words.txt";
        // About 700 KB of old text, and a new one some 70 KB longer.
        const QByteArray oldText = SaveChildText(0, 5000), newText = SaveChildText(1, 5500);
        Write(path, oldText);
        struct stat oldFile;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &oldFile), 0);
        // Another file takes the room, up to what the case leaves free.
        const TFree before = FreeAt(mountPoint);
        QVERIFY(before.blocks > 0);
        const auto blocks = [&](qint64 bytes) {
            return (bytes + before.blockSize - 1) / before.blockSize;
        };
        const qint64 growth = blocks(newText.size()) - blocks(oldText.size());
        const qint64 whole = blocks(newText.size());
        QVERIFY(growth > 2);
        const qint64 leave = growthFits ? (growth + whole) / 2 : growth / 2;
        QVERIFY(before.blocks > leave);
        Write(mountPoint + "/other.txt",
              QByteArray((before.blocks - leave) * before.blockSize, 'x'));
        const qint64 free = FreeAt(mountPoint).blocks;
        QVERIFY2(growthFits ? free >= growth && free < whole : free < growth,
                 qPrintable(QStringLiteral("%1 blocks free; the new text takes %2, %3 more than "
                                           "the old")
                                .arg(free)
                                .arg(whole)
                                .arg(growth)));

        const TSaved result =
            SaveWithFault(folder, path, 1, 5500, "unnamed", {{}, 0, 0, false, "create"});
        if (growthFits) {
            QVERIFY2(result.exitCode == 0, qPrintable(result.error));
            QVERIFY(Read(path) == newText);
            struct stat newFile;
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &newFile), 0);
            QCOMPARE(newFile.st_ino, oldFile.st_ino);  // overwritten, not replaced
        } else {
            QCOMPARE(result.exitCode, 1);
            QCOMPARE(result.error, QStringLiteral("Stream write error"));
            QVERIFY(Read(path) == oldText);
        }
        QCOMPARE(Entries(folder), QStringList{"words.txt"});
    }

    // A file in a folder that takes no new file, too big to keep a copy of
    // while it is overwritten, is not touched.
    void anInPlaceSaveOfAFileTooBigToKeepIsRefused() {
        const QString folder = Path("f");
        QVERIFY(QDir(dir->path()).mkdir("f"));
        const QString path = folder + "/words.txt";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("old\r\n") == 5);
            QVERIFY(f.resize(wordtrie::kMaxKeptTextBytes + 1));  // the rest a hole
        }
        const TSaved result =
            SaveWithFault(folder, path, 1, 25000, "unnamed", {{}, 0, 0, false, "create"});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.error,
                 QStringLiteral("Cannot create file \"%1\". The folder takes no new file, and "
                                "the old text cannot be kept while the file is overwritten: it is "
                                "over 64 MiB")
                     .arg(path));
        const QByteArray now = Read(path);
        QCOMPARE(now.size(), wordtrie::kMaxKeptTextBytes + 1);
        QVERIFY(now.startsWith("old\r\n") && now.count('\0') == now.size() - 5);
        QCOMPARE(Entries(folder), QStringList{"words.txt"});
    }
};

QTEST_GUILESS_MAIN(FilesTest)
#include "FilesTest.moc"
