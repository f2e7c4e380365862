// The window under each limit a child process can be given that is far
// tighter than the memory the system has available: a memory cgroup, as a
// container or a desktop session may set, and `ulimit -v` (RLIMIT_AS) and
// `ulimit -d` (RLIMIT_DATA). An open of a 64 MiB file that needs some 7 GB
// of nodes must stop with "Out of memory.", show part of the file and keep
// working, not be killed by the kernel or abort on a failed allocation. The
// test runs itself under the limit for that, as a child.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "CgroupLeaf.h"
#include "TMemoryBudget.h"
#include "TNodePool.h"  // WORDTRIE_ASAN
#include "WindowTestSupport.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kLimit = 600 * kMiB;
// Room over what the test itself maps once its QApplication is up. The
// child's window takes some of it before the open starts.
constexpr std::uint64_t kRlimitRoom = 512 * kMiB;
constexpr int kLines = 16384;
constexpr int kLetters = 4094;  // with CR LF, 64 MiB in all
const char kChild[] = "--open-under-limit";

enum class ESource { Cgroup, AddressSpace, Data };

// A field of /proc/self/status such as "VmSize:  123 kB", in bytes; 0 when
// it cannot be read.
std::uint64_t StatusBytes(const char* name) {
    QFile file("/proc/self/status");
    if (!file.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed().split(' ').front().toULongLong() * 1024;
    return 0;
}

QString InMiB(std::uint64_t bytes) {
    return QString("%1 MiB").arg(bytes / kMiB);
}

// The child: opens `file` in the window and prints what came of it, a
// line each: its VmSize and VmData before the open, the errors, the
// window's file, the words shown, the words and the errors after a Delete
// of the first, then the words shown.
int OpenUnderLimit(const QString& file) {
    TTestWindow w;
    if (!w.Create()) return 3;
    QTextStream out(stdout);
    out << StatusBytes("VmSize:") << ' ' << StatusBytes("VmData:") << '\n';
    w.Open(file);
    out << w.dialogs->errors.join('|') << '\n' << w.window->Document().CurrentFile() << '\n';
    const QStringList shown = Shown(*w.window);
    // Delete needs no memory, however little is left.
    if (!shown.isEmpty()) {
        w.window->WrdEdit->setText(shown.front());
        w.window->DelBtn->click();
    }
    out << shown.size() << '\n'
        << Shown(*w.window).size() << '\n'
        << w.dialogs->errors.join('|') << '\n';
    for (const QString& word : shown) out << word << '\n';
    return 0;
}

}  // namespace

Q_DECLARE_METATYPE(ESource)

class MemoryLimitTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path_;
    QSet<QByteArray> lines_;
    // The test's own size before it holds the file's lines, as the child
    // starts out.
    std::uint64_t vmSize_ = 0, vmData_ = 0;

private slots:
    void initTestCase() {
#ifdef WORDTRIE_ASAN
        QSKIP("AddressSanitizer's shadow memory is more than the margin allows for.");
#endif
        vmSize_ = StatusBytes("VmSize:");
        vmData_ = StatusBytes("VmData:");
        QVERIFY(vmSize_ > 0 && vmData_ > 0);
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath("big.txt");
        QByteArray text;
        text.reserve(qsizetype{kLines} * (kLetters + 2));
        QRandomGenerator random(64);
        QByteArray line(kLetters, 'a');
        for (int i = 0; i < kLines; ++i) {
            for (char& ch : line) ch = static_cast<char>('a' + random.bounded(26));
            lines_.insert(line);
            text += line + "\r\n";
        }
        QCOMPARE(text.size(), qsizetype{64} << 20);
        Write(path_, text);
    }

    void anOpenPastTheLimitSaysOutOfMemory_data() {
        QTest::addColumn<ESource>("source");
        QTest::newRow("memory cgroup") << ESource::Cgroup;
        QTest::newRow("RLIMIT_AS") << ESource::AddressSpace;
        QTest::newRow("RLIMIT_DATA") << ESource::Data;
    }

    void anOpenPastTheLimitSaysOutOfMemory() {
        QFETCH(ESource, source);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A session bus started for the child would stay in its cgroup.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        child.setProcessEnvironment(env);

        std::unique_ptr<TCgroupLeaf> leaf;
        std::string procs;
        int resource = RLIMIT_AS;
        rlimit limit{};
        std::uint64_t room = kLimit;  // what the source leaves the child, near enough
        const wordtrie::TMemoryBudget::TRooms others = wordtrie::TMemoryBudget().Rooms();
        std::vector<std::optional<std::uint64_t>> tighter = {others.Available};
        QString killedIn;
        if (source == ESource::Cgroup) {
            leaf = std::make_unique<TCgroupLeaf>(kLimit);
            if (!leaf->WhyNot().empty())
                QSKIP(qPrintable("no memory cgroup to run the window in: " +
                                 QString::fromStdString(leaf->WhyNot())));
            procs = leaf->Procs();
            // Those of the test's own groups may not hold for the leaf.
            tighter = {others.Available, others.AddressSpace, others.Data};
            child.setChildProcessModifier([&procs] {
                if (!TCgroupLeaf::Enter(procs.c_str())) _exit(125);
            });
            killedIn = " in " + QString::fromStdString(leaf->Dir());
        } else {
            const bool data = source == ESource::Data;
            resource = data ? RLIMIT_DATA : RLIMIT_AS;
            QVERIFY(getrlimit(resource, &limit) == 0);
            room = kRlimitRoom;
            const std::uint64_t bytes = (data ? vmData_ : vmSize_) + room;
            if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes)
                QSKIP(qPrintable(QString("the hard limit, %1, is below the %2 the child needs")
                                     .arg(InMiB(limit.rlim_max), InMiB(bytes))));
            limit.rlim_cur = bytes;
            tighter = {others.Available, others.Cgroup, data ? others.AddressSpace : others.Data};
            child.setChildProcessModifier([resource, limit] {
                if (setrlimit(resource, &limit) != 0) _exit(125);
            });
        }
        // The guard takes the tightest limit: another one that is as tight
        // would be the one shown.
        for (const std::optional<std::uint64_t>& other : tighter)
            if (other && *other < 2 * room)
                QSKIP(qPrintable(QString("another limit leaves the test only %1, which the "
                                         "child's %2 would not stay clear of")
                                     .arg(InMiB(*other), InMiB(room))));

        child.start(QCoreApplication::applicationFilePath(), {kChild, path_});
        QVERIFY(child.waitForFinished(300000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit,
                 qPrintable("the window died: killed by the kernel's out-of-memory killer" +
                            killedIn + ", or aborted on a failed allocation"));
        QCOMPARE(child.exitCode(), 0);

        const QList<QByteArray> out = child.readAllStandardOutput().split('\n');
        QVERIFY(out.size() >= 6);
        if (source != ESource::Cgroup) {
            // The limit must leave the child room for some words, and the
            // margin, when the open starts.
            const QList<QByteArray> sizes = out[0].split(' ');
            QCOMPARE(sizes.size(), qsizetype{2});
            const std::uint64_t used = sizes[source == ESource::Data ? 1 : 0].toULongLong();
            const std::uint64_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
            qInfo("the child used %s of its %s before the open, %s left", qPrintable(InMiB(used)),
                  qPrintable(InMiB(limit.rlim_cur)), qPrintable(InMiB(left)));
            QVERIFY2(left > wordtrie::TMemoryBudget::kMinMarginBytes + (64 * kMiB),
                     "the child's window takes more than the room the limit gives it");
        }
        QCOMPARE(out[1], QByteArray("Out of memory."));
        QCOMPARE(out[2], QByteArray());  // the set is part of another file now
        const int shown = out[3].toInt(), afterDelete = out[4].toInt();
        QCOMPARE(out[5], QByteArray("Out of memory."));  // and no other error
        qInfo("%d of the %d lines shown after the open", shown, kLines);
        QVERIFY(shown > 0);
        QVERIFY(shown < kLines);
        QCOMPARE(afterDelete, shown - 1);
        QCOMPARE(out.size(), qsizetype{6} + shown + 1);
        for (int i = 0; i < shown; ++i)
            QVERIFY2(lines_.contains(out[6 + i]), qPrintable(QString("word %1 is no line").arg(i)));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kChild) == 0)
        return OpenUnderLimit(QString::fromLocal8Bit(argv[2]));
    MemoryLimitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MemoryLimitTest.moc"
