// Odd files and hard cases of open and save through the real window: FIFOs,
// sockets and devices, symbolic links, permission bits and owners, a
// read-only file system, a user who may write a file but not its folder, a
// path near the system's limit, and a save beside the temporary files of
// others. Saves killed part way through are in FilesTest.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "UMain.h"
#include "WindowTestSupport.h"
#include "WordListFile.h"

namespace {

// Set in the unprivileged run of a test: the folder the privileged run made.
constexpr char kFolderVariable[] = "WORDTRIE_TEST_FOLDER";
constexpr uid_t kNobody = 65534;

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

QString Errno() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A directory entry as it is, without following a link.
struct TEntry {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    QByteArray link;
    bool operator==(const TEntry&) const = default;
};

std::optional<TEntry> Entry(const QString& path) {
    struct stat st;
    if (lstat(Native(path).constData(), &st) != 0) return std::nullopt;
    TEntry entry{st.st_dev, st.st_ino, st.st_mode, st.st_uid, st.st_gid, {}};
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t length = readlink(Native(path).constData(), target, sizeof target);
        if (length > 0) entry.link = QByteArray(target, static_cast<qsizetype>(length));
    }
    return entry;
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Makes a node of `kind` at `path`: empty when done, else why it could not.
QString MakeNode(const QString& kind, const QString& path) {
    const QByteArray name = Native(path);
    if (kind == "fifo")
        return mkfifo(name.constData(), 0644) == 0 ? QString() : "mkfifo: " + Errno();
    if (kind == "device") {
        // The null device's numbers: harmless whatever is done to it.
        return mknod(name.constData(), S_IFCHR | 0644, makedev(1, 3)) == 0
                   ? QString()
                   : "making a device node needs root with CAP_MKNOD: " + Errno();
    }
    if (kind == "folder") return mkdir(name.constData(), 0755) == 0 ? QString() : Errno();
    if (kind == "too large") {  // a sparse file far past any memory
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(qint64{1} << 40) ? QString()
                                                                               : file.errorString();
    }
    if (kind == "socket") {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
            return "socket path too long";
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound =
            fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        const QString why = bound ? QString() : "socket: " + Errno();
        if (fd >= 0) close(fd);  // the socket file stays
        return why;
    }
    return "unknown kind " + kind;
}

// Stands in for a writer once the window holds `fifo` open for reading, so
// that an open which waits for one fails the test instead of hanging it.
class TFifoWriter {
public:
    explicit TFifoWriter(QByteArray fifo) : thread_([this, fifo] { Run(fifo); }) {}
    ~TFifoWriter() {
        stop_ = true;
        thread_.join();
    }
    TFifoWriter(const TFifoWriter&) = delete;
    TFifoWriter& operator=(const TFifoWriter&) = delete;
    bool Wrote() const { return wrote_; }

private:
    void Run(const QByteArray& fifo) {
        using namespace std::chrono_literals;
        // An open for writing without blocking succeeds only while a reader has
        // the FIFO open.
        for (auto wait = 1000ms; !stop_; wait = 20ms) {
            for (auto waited = 0ms; waited < wait && !stop_; waited += 10ms)
                std::this_thread::sleep_for(10ms);
            if (stop_) return;
            const int fd = open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            if (write(fd, "zzz\r\n", 5) < 0) {
                // Holding it open was the fault; what it reads does not matter.
            }
            wrote_ = true;
            close(fd);
            return;
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> wrote_{false};
    std::thread thread_;
};

// A tmpfs of its own, unmounted at the end of the test.
class TMount {
public:
    TMount(const QString& at, const QByteArray& options) : at_(Native(at)) {
        mounted_ = mount("tmpfs", at_.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TMount() {
        if (mounted_) umount2(at_.constData(), MNT_DETACH);
    }
    TMount(const TMount&) = delete;
    TMount& operator=(const TMount&) = delete;
    bool Mounted() const { return mounted_; }
    bool MakeReadOnly() {
        return mount("tmpfs", at_.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray at_;
    bool mounted_ = false;
};

class TUmask {
public:
    explicit TUmask(mode_t mask) : old_(umask(mask)) {}
    ~TUmask() { umask(old_); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t old_;
};

}  // namespace

class FileSafetyTest : public QObject, private TTestWindow {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // A copy of this program that an unprivileged user can run.
    std::unique_ptr<QTemporaryDir> programDir;
    bool probedNobody = false, nobodyWorks = false;
    QString whyNoNobody;

    QString Path(const QString& name) const { return dir->filePath(name); }

    // `kind` made at Path("odd"), or for "link to KIND" a link there to a
    // KIND at Path("target"); a kind starting with '/' is that path itself,
    // and "missing" a path in a folder that does not exist.
    // Returns the path to use, or empty after a skip or failure.
    QString Prepare(const QString& kind) {
        if (kind == "missing") return Path("missing/odd");
        const bool link = kind.startsWith("link to ");
        const QString base = link ? kind.mid(8) : kind;
        QString node = base.startsWith('/') ? base : Path(link ? "target" : "odd");
        if (!base.startsWith('/')) {
            const QString why = MakeNode(base, node);
            if (!why.isEmpty()) {
                if (base == "device")  // without CAP_MKNOD: not root, or a container
                    QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
                else
                    QTest::qFail(qPrintable(why), __FILE__, __LINE__);
                return {};
            }
        }
        if (!link) return node;
        if (!QFile::link(node, Path("odd"))) {
            QTest::qFail("cannot make a symbolic link", __FILE__, __LINE__);
            return {};
        }
        return Path("odd");
    }

    // Runs this test's current row again as user and group 65534, with
    // `folder` in kFolderVariable; the child checks the window's side. Sets
    // `ran` when it ran and passed.
    void RunAsNobody(const QString& folder, bool& ran) {
        if (!probedNobody) {
            QProcess probe;
            probe.setProcessChannelMode(QProcess::MergedChannels);
            probe.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "true"});
            nobodyWorks = probe.waitForFinished(60000) &&
                          probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
            probedNobody = true;
            if (!nobodyWorks)
                whyNoNobody = "cannot run as user 65534 with setpriv here: " +
                              (probe.error() == QProcess::FailedToStart
                                   ? probe.errorString()
                                   : QString::fromLocal8Bit(probe.readAll()).trimmed());
        }
        if (!nobodyWorks) QSKIP(qPrintable(whyNoNobody));
        if (!programDir) {
            programDir = std::make_unique<QTemporaryDir>();
            QVERIFY(programDir->isValid());
            QVERIFY(QFile::setPermissions(
                programDir->path(), QFile::permissions(programDir->path()) | QFile::ExeGroup |
                                        QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther));
            const QString copy = programDir->filePath("FileSafetyTest");
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
            QVERIFY(chmod(Native(copy).constData(), 0755) == 0);
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kFolderVariable, folder);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("XDG_RUNTIME_DIR");  // root's, unusable by the child
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                programDir->filePath("FileSafetyTest"),
                                QStringLiteral("%1:%2").arg(QTest::currentTestFunction(),
                                                            QTest::currentDataTag())});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        QVERIFY(child.waitForFinished(300000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        QVERIFY2(!output.contains("SKIP"), output.constData());
        ran = true;
    }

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
    void cleanupTestCase() { programDir.reset(); }

    // --- Errors of open and save: each one changes nothing ---

    // An open refuses what is not a regular file before opening anything; a
    // save refuses an existing target that is not one. The error box gives
    // the system's reason.
    void openAndSaveErrors_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("kind");
        // After "Cannot open file" or "Cannot create file" and the path, or
        // with a leading '=' the whole text.
        QTest::addColumn<QString>("reason");
        const QString notRegular = "Not a regular file", isFolder = "Is a directory";
        QTest::newRow("open: missing folder") << false << "missing"
                                              << "No such file or directory";
        QTest::newRow("open: folder") << false << "folder" << isFolder;
        QTest::newRow("open: too large") << false << "too large"
                                         << "=Out of memory.";
        for (const char* kind :
             {"fifo", "socket", "/dev/zero", "link to fifo", "link to /dev/zero"})
            QTest::addRow("open: %s", kind) << false << kind << notRegular;
        QTest::newRow("save: missing folder") << true << "missing"
                                              << "No such file or directory";
        QTest::newRow("save: folder") << true << "folder" << isFolder;
        for (const char* kind : {"fifo", "socket", "device", "link to fifo", "link to device"})
            QTest::addRow("save: %s", kind) << true << kind << notRegular;
        QTest::newRow("save: link to folder") << true << "link to folder" << isFolder;
    }
    void openAndSaveErrors() {
        QFETCH(bool, save);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (!save) {
            Write(Path("a.txt"), "sky\r\n");
            Open(Path("a.txt"));
        }
        AddWord("by");
        const TState before = State();
        const QString path = Prepare(kind);
        if (path.isEmpty()) return;
        const QStringList entries = Entries(dir->path());
        const std::optional<TEntry> node = Entry(path), target = Entry(Path("target"));
        if (save) {
            SaveAs(path);
        } else {
            std::optional<TFifoWriter> writer;
            if (kind.endsWith("fifo")) writer.emplace(Native(path));
            Open(path);
            if (writer) QVERIFY2(!writer->Wrote(), "the open waited for a writer");
        }
        QCOMPARE(
            dialogs->errors,
            QStringList{reason.startsWith('=') ? reason.mid(1)
                                               : QStringLiteral("Cannot %1 file \"%2\". %3.")
                                                     .arg(save ? "create" : "open", path, reason)});
        QVERIFY(State() == before);
        QVERIFY(Entry(path) == node);
        QVERIFY(Entry(Path("target")) == target);
        QCOMPARE(Entries(dir->path()), entries);
        if (save) return;
        window->SaveBtn->click();  // still goes to the file opened last
        QCOMPARE(dialogs->errors.size(), 1);
        QCOMPARE(Read(Path("a.txt")), QByteArray("by\r\nsky\r\n"));
    }

    // The file opened last replaced by a FIFO: the save without a dialog
    // refuses it too.
    void saveToTheOpenedFileRefusesAFifoPutInItsPlace() {
        Write(Path("a.txt"), "sky\r\n");
        Open(Path("a.txt"));
        AddWord("by");
        QVERIFY(QFile::remove(Path("a.txt")));
        QCOMPARE(MakeNode("fifo", Path("a.txt")), QString());
        const std::optional<TEntry> fifo = Entry(Path("a.txt"));
        // Another file in its place: the user is asked first.
        dialogs->overwriteAnswers = {true};
        window->SaveBtn->click();
        QCOMPARE(dialogs->changedQuestions, QStringList{Path("a.txt")});
        QCOMPARE(dialogs->errors,
                 QStringList{QStringLiteral("Cannot create file \"%1\". Not a regular file.")
                                 .arg(Path("a.txt"))});
        QVERIFY(Entry(Path("a.txt")) == fifo);
        QCOMPARE(Entries(dir->path()), QStringList{"a.txt"});
    }

    // --- Save through symbolic links: the link stays, its file is written ---

    void saveWritesThroughLinks_data() {
        QTest::addColumn<QStringList>("chain");  // each link's target, in order
        QTest::addColumn<QString>("file");       // where the chain ends
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("absolute") << QStringList{"<dir>/real.txt"} << "real.txt" << true;
        QTest::newRow("relative") << QStringList{"real.txt"} << "real.txt" << true;
        QTest::newRow("into a folder") << QStringList{"sub/real.txt"} << "sub/real.txt" << true;
        QTest::newRow("link to a link")
            << QStringList{"second", "sub/real.txt"} << "sub/real.txt" << true;
        QTest::newRow("dangling") << QStringList{"sub/new.txt"} << "sub/new.txt" << false;
    }
    void saveWritesThroughLinks() {
        QFETCH(QStringList, chain);
        QFETCH(QString, file);
        QFETCH(bool, fileExists);
        QVERIFY(QDir(dir->path()).mkdir("sub"));
        if (fileExists) Write(Path(file), "old\r\n");
        QString link = Path("words.txt");
        QList<std::pair<QString, QByteArray>> links;
        for (QString target : chain) {
            target.replace("<dir>", dir->path());
            QVERIFY(symlink(Native(target).constData(), Native(link).constData()) == 0);
            links.append({link, Native(target)});
            link = Path(target.section('/', -1));
        }
        AddWord("dog");
        AddWord("cat");
        SaveAs(Path("words.txt"));
        QCOMPARE(dialogs->errors, QStringList{});
        QCOMPARE(Read(Path(file)), QByteArray("cat\r\ndog\r\n"));
        for (const auto& [name, target] : links) {
            const std::optional<TEntry> entry = Entry(name);
            QVERIFY(entry && S_ISLNK(entry->mode));
            QCOMPARE(entry->link, target);
        }
        // Nothing else is left in either folder.
        QStringList expected{"sub", "words.txt"};
        for (const auto& [name, target] : links)
            if (!expected.contains(name.section('/', -1))) expected << name.section('/', -1);
        if (!file.contains('/')) expected << file;
        expected.sort();
        QCOMPARE(Entries(dir->path()), expected);
        QCOMPARE(Entries(Path("sub")),
                 file.contains('/') ? QStringList{file.section('/', -1)} : QStringList{});
    }

    // --- Permission bits and owner ---

    void saveKeepsModeBits_data() {
        QTest::addColumn<int>("oldMode");  // -1: a new file
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("expected");
        QTest::newRow("0600") << 0600 << 022 << 0600;
        QTest::newRow("0640") << 0640 << 022 << 0640;
        QTest::newRow("0664") << 0664 << 077 << 0664;
        QTest::newRow("0604") << 0604 << 022 << 0604;
        QTest::newRow("0755") << 0755 << 022 << 0755;
        QTest::newRow("new, umask 022") << -1 << 022 << 0644;
        QTest::newRow("new, umask 077") << -1 << 077 << 0600;
        QTest::newRow("new, umask 002") << -1 << 002 << 0664;
    }
    void saveKeepsModeBits() {
        QFETCH(int, oldMode);
        QFETCH(int, mask);
        QFETCH(int, expected);
        const TUmask umask(static_cast<mode_t>(mask));
        const QString path = Path("words.txt");
        if (oldMode >= 0) {
            Write(path, "old\r\n");
            QVERIFY(chmod(Native(path).constData(), static_cast<mode_t>(oldMode)) == 0);
            Open(path);
        }
        AddWord("new");
        if (oldMode >= 0)
            window->SaveBtn->click();
        else
            SaveAs(path);
        QCOMPARE(dialogs->errors, QStringList{});
        QCOMPARE(Read(path), oldMode >= 0 ? QByteArray("new\r\nold\r\n") : QByteArray("new\r\n"));
        const std::optional<TEntry> entry = Entry(path);
        QVERIFY(entry);
        QCOMPARE(static_cast<int>(entry->mode & 07777), expected);
    }

    void saveKeepsOwnerAndGroup_data() {
        QTest::addColumn<uint>("uid");
        QTest::addColumn<uint>("gid");
        QTest::newRow("another user and group") << uint{kNobody} << uint{kNobody};
        QTest::newRow("another user, root's group") << uint{kNobody} << 0u;
        QTest::newRow("root, another group") << 0u << uint{kNobody};
    }
    void saveKeepsOwnerAndGroup() {
        QFETCH(uint, uid);
        QFETCH(uint, gid);
        if (geteuid() != 0) QSKIP("needs root to give a file to another user");
        const QString path = Path("words.txt");
        Write(path, "old\r\n");
        QVERIFY(chown(Native(path).constData(), uid, gid) == 0);
        QVERIFY(chmod(Native(path).constData(), 0640) == 0);
        Open(path);
        AddWord("new");
        window->SaveBtn->click();
        QCOMPARE(dialogs->errors, QStringList{});
        QCOMPARE(Read(path), QByteArray("new\r\nold\r\n"));
        const std::optional<TEntry> entry = Entry(path);
        QVERIFY(entry);
        QCOMPARE(uint{entry->uid}, uid);
        QCOMPARE(uint{entry->gid}, gid);
        QCOMPARE(static_cast<int>(entry->mode & 07777), 0640);
    }

    // --- The system's reason ---

    void readOnlyFileSystemGivesTheReason_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("existing file") << true;
        QTest::newRow("new file") << false;
    }
    void readOnlyFileSystemGivesTheReason() {
        QFETCH(bool, fileExists);
        const QString mountPoint = Path("ro");
        QVERIFY(QDir(dir->path()).mkdir("ro"));
        if (geteuid() != 0) QSKIP("needs root to mount a file system read-only");
        TMount mount(mountPoint, "size=64k");
        if (!mount.Mounted()) QSKIP("cannot mount a tmpfs here");
        const QString path = mountPoint + "/words.txt";
        if (fileExists) Write(path, "old\r\n");
        QVERIFY(mount.MakeReadOnly());
        AddWord("new");
        SaveAs(path);
        QCOMPARE(
            dialogs->errors,
            QStringList{
                QStringLiteral("Cannot create file \"%1\". Read-only file system.").arg(path)});
        QCOMPARE(Read(path), fileExists ? QByteArray("old\r\n") : QByteArray("<unreadable>"));
        QCOMPARE(Entries(mountPoint), fileExists ? QStringList{"words.txt"} : QStringList{});
    }

    // --- A user who may write the file but not its folder ---

    void saveByAnUnprivilegedUser_data() {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("fileMode");  // -1: no file yet
        QTest::addColumn<bool>("tiny");     // the folder is a 64 KiB file system
        QTest::addColumn<bool>("bigText");  // more than that file system has free
        QTest::addColumn<QString>("error");
        QTest::newRow("writable file, locked folder") << 0755 << 0666 << false << false << "";
        QTest::newRow("another's file, sticky folder") << 01777 << 0666 << false << false << "";
        QTest::newRow("room enough") << 0755 << 0666 << true << false << "";
        QTest::newRow("too little room") << 0755 << 0666 << true << true << "Stream write error.";
        QTest::newRow("read-only file")
            << 0755 << 0644 << false << false << "Cannot create file \"%1\". Permission denied.";
        QTest::newRow("new file, locked folder")
            << 0755 << -1 << false << false << "Cannot create file \"%1\". Permission denied.";
    }
    void saveByAnUnprivilegedUser() {
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        QFETCH(bool, tiny);
        QFETCH(bool, bigText);
        QFETCH(QString, error);
        const QString child = qEnvironmentVariable(kFolderVariable);
        if (!child.isEmpty()) {
            // The unprivileged run: the window's side.
            const QString path = child + "/words.txt";
            AddWord("new");
            if (bigText)  // 300 words of 402 letters, over 120 KB
                for (int i = 0; i < 300; ++i)
                    AddWord(QString(QChar('a' + i / 26)) + QChar('a' + i % 26) +
                            QString(400, QLatin1Char('q')));
            SaveAs(path);
            QCOMPARE(dialogs->errors,
                     error.isEmpty() ? QStringList{}
                                     : QStringList{error.contains("%1") ? error.arg(path) : error});
            return;
        }
        if (geteuid() != 0)
            QSKIP("needs root to make root-owned files and then save as an unprivileged user");
        QVERIFY(chmod(Native(dir->path()).constData(), 0755) == 0);
        const QString folder = Path("folder");
        QVERIFY(QDir(dir->path()).mkdir("folder"));
        std::optional<TMount> mount;
        if (tiny) {
            mount.emplace(folder, "size=64k,mode=" + QByteArray::number(folderMode, 8));
            if (!mount->Mounted()) QSKIP("cannot mount a tmpfs here");
        }
        QVERIFY(chmod(Native(folder).constData(), static_cast<mode_t>(folderMode)) == 0);
        const QString path = folder + "/words.txt";
        const QByteArray old = tiny ? QByteArray("old\r\n").repeated(4000) : "old\r\n";
        if (fileMode >= 0) {
            Write(path, old);
            QVERIFY(chmod(Native(path).constData(), static_cast<mode_t>(fileMode)) == 0);
        }
        const std::optional<TEntry> before = Entry(path);
        const QStringList entries = Entries(folder);

        bool ran = false;
        RunAsNobody(folder, ran);
        if (!ran) return;

        const QByteArray expected =
            !error.isEmpty() ? (fileMode >= 0 ? old : "<unreadable>") : QByteArray("new\r\n");
        QCOMPARE(Read(path), expected);
        QVERIFY(Entry(path) == before);  // the same file, owner and mode: written in place
        QCOMPARE(Entries(folder), entries);
    }

    // --- A path near the system's limit ---

    // A file that can be opened can be saved, in place of itself or beside
    // itself under a name as long, although a temporary name would not fit.
    void aPathNearTheLimitOpensAndSaves() {
        constexpr qsizetype kLength = 4090;  // the system takes 4,095 bytes
        QString folder = dir->path();
        while (kLength - folder.size() - 1 > 250) {
            folder += '/' + QString(200, QLatin1Char('d'));
            QVERIFY2(mkdir(Native(folder).constData(), 0755) == 0, qPrintable(Errno()));
        }
        const qsizetype nameLength = kLength - folder.size() - 1;
        const QString path = folder + '/' + QString(nameLength - 4, QLatin1Char('w')) + ".txt";
        const QString other = folder + '/' + QString(nameLength - 4, QLatin1Char('v')) + ".txt";
        QCOMPARE(Native(path).size(), kLength);
        AddWord("by");
        SaveAs(other);
        Write(path, "sky\r\n");
        Open(path);
        QCOMPARE(window->Document().CurrentFile(), path);
        AddWord("by");
        window->SaveBtn->click();
        QCOMPARE(dialogs->errors, QStringList{});
        QCOMPARE(Read(other), QByteArray("by\r\n"));
        QCOMPARE(Read(path), QByteArray("by\r\nsky\r\n"));
        QCOMPARE(Entries(folder), (QStringList{other.section('/', -1), path.section('/', -1)}));
    }

    // --- Temporary files that saves left ---

    // The next save takes away only the program's own temporary files, and
    // only those of saves that are no longer running: a running save holds
    // a lock on its file.
    void aSaveRemovesOnlyTheTemporaryFilesOfDeadSaves() {
        for (const char* name : {".wordtrie-inuse1.tmp", ".wordtrie-dead2.tmp", ".wordtrie-.tmp",
                                 ".wordtrie-Upper.tmp", "wordtrie-plain.tmp", ".wordtrie-3.tmp.txt",
                                 ".wordtrie-verylongnamepast13.tmp"})
            Write(Path(name), "x");
        QVERIFY(QDir(dir->path()).mkdir(".wordtrie-folder.tmp"));
        QVERIFY(QFile::link(Path("wordtrie-plain.tmp"), Path(".wordtrie-link.tmp")));
        const auto sorted = [](QStringList names) {
            names.sort();
            return names;
        };
        QStringList expected = Entries(dir->path());
        expected.removeOne(".wordtrie-dead2.tmp");
        expected = sorted(expected << "words.txt");
        {
            QFile running(Path(".wordtrie-inuse1.tmp"));
            QVERIFY(running.open(QIODevice::ReadWrite));
            QVERIFY(flock(running.handle(), LOCK_EX) == 0);
            AddWord("sky");
            SaveAs(Path("words.txt"));
            QCOMPARE(dialogs->errors, QStringList{});
            QCOMPARE(sorted(Entries(dir->path())), expected);
        }
        // That save has ended now.
        SaveAs(Path("words.txt"));
        expected.removeOne(".wordtrie-inuse1.tmp");
        QCOMPARE(sorted(Entries(dir->path())), expected);
        QCOMPARE(Read(Path("words.txt")), QByteArray("sky\r\n"));
    }
};

QTEST_MAIN(FileSafetyTest)
#include "FileSafetyTest.moc"
