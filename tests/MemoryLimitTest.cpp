// The window under each limit a child process can be given that is far
// tighter than the memory the system has available: a memory cgroup, as a
// container or a desktop session may set, and `ulimit -v` (RLIMIT_AS) and
// `ulimit -d` (RLIMIT_DATA). An open of a 64 MiB file that needs some 7 GB
// of nodes must stop with "Out of memory.", leave the set, the file and the
// history as they were and keep working, not be killed by the kernel or
// abort on a failed allocation. The test runs itself under the limit for
// that, as a child.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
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
// Room over what the child has mapped once its window is up: its threads'
// stacks and malloc's arenas grow with the cores.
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

QString Words(const QStringList& words) {
    return words.join(' ');
}

// The child: with a set of its own (a file opened and a word added), opens
// `file` in the window, then adds a word and undoes both. Under `resource`,
// when not 0, it first limits itself to the room given over what it has
// mapped by then. It prints a line each: its VmSize and VmData before the
// open and the limit set; the errors of the open; the window's file and the
// words shown after it; the errors after the Add and the words; the words
// after the two undos, and the errors at the end.
int OpenUnderLimit(const QString& small, const QString& file, int resource, std::uint64_t room) {
    TTestWindow w;
    if (!w.Create()) return 3;
    QTextStream out(stdout);
    w.Open(small);
    w.window->WrdEdit->setText("emu");
    w.window->AddBtn->click();
    const std::uint64_t vmSize = StatusBytes("VmSize:"), vmData = StatusBytes("VmData:");
    std::uint64_t limit = 0;
    if (resource != 0) {
        rlimit current{};
        if (getrlimit(resource, &current) != 0) return 4;
        limit = (resource == RLIMIT_DATA ? vmData : vmSize) + room;
        if (current.rlim_max != RLIM_INFINITY && current.rlim_max < limit) return 5;
        current.rlim_cur = limit;
        if (setrlimit(resource, &current) != 0) return 6;
    }
    out << vmSize << ' ' << vmData << ' ' << limit << '\n';
    w.Open(file);
    out << w.dialogs->errors.join('|') << '\n'
        << w.window->Document().CurrentFile() << '\n'
        << Words(Shown(*w.window)) << '\n';
    // The memory the failed open took is room again.
    w.window->WrdEdit->setText("fly");
    w.window->AddBtn->click();
    out << w.dialogs->errors.join('|') << '\n' << Words(Shown(*w.window)) << '\n';
    w.window->UndoClick();
    w.window->UndoClick();
    out << Words(Shown(*w.window)) << '\n' << w.dialogs->errors.join('|') << '\n';
    return 0;
}

}  // namespace

Q_DECLARE_METATYPE(ESource)

class MemoryLimitTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path_, small_;

private slots:
    void initTestCase() {
#ifdef WORDTRIE_ASAN
        QSKIP("AddressSanitizer's shadow memory is more than the margin allows for.");
#endif
        QVERIFY(StatusBytes("VmSize:") > 0 && StatusBytes("VmData:") > 0);
        QVERIFY(dir_.isValid());
        small_ = dir_.filePath("small.txt");
        Write(small_, "cat\r\ndog\r\n");
        path_ = dir_.filePath("big.txt");
        QByteArray text;
        text.reserve(qsizetype{kLines} * (kLetters + 2));
        QRandomGenerator random(64);
        QByteArray line(kLetters, 'a');
        for (int i = 0; i < kLines; ++i) {
            for (char& ch : line) ch = static_cast<char>('a' + random.bounded(26));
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
        int resource = 0;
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
            room = kRlimitRoom;
            tighter = {others.Available, others.Cgroup, data ? others.AddressSpace : others.Data};
        }
        // The guard takes the tightest limit: another one that is as tight
        // would be the one shown.
        for (const std::optional<std::uint64_t>& other : tighter)
            if (other && *other < 2 * room)
                QSKIP(qPrintable(QString("another limit leaves the test only %1, which the "
                                         "child's %2 would not stay clear of")
                                     .arg(InMiB(*other), InMiB(room))));

        child.start(QCoreApplication::applicationFilePath(),
                    {kChild, small_, path_, QString::number(resource), QString::number(room)});
        QVERIFY(child.waitForFinished(300000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit,
                 qPrintable("the window died: killed by the kernel's out-of-memory killer" +
                            killedIn + ", or aborted on a failed allocation"));
        if (child.exitCode() == 5) QSKIP("the hard limit is below what the child needs");
        QCOMPARE(child.exitCode(), 0);

        const QList<QByteArray> out = child.readAllStandardOutput().split('\n');
        QCOMPARE(out.size(), qsizetype{9});
        if (source != ESource::Cgroup) {
            const QList<QByteArray> sizes = out[0].split(' ');
            QCOMPARE(sizes.size(), qsizetype{3});
            const std::uint64_t used = sizes[source == ESource::Data ? 1 : 0].toULongLong();
            qInfo("the child used %s before the open, limited to %s", qPrintable(InMiB(used)),
                  qPrintable(InMiB(sizes[2].toULongLong())));
        }
        // All or nothing: the set, the file and the history as before.
        QCOMPARE(out[1], QByteArray("Out of memory."));
        QCOMPARE(QString::fromLocal8Bit(out[2]), small_);
        QCOMPARE(out[3], QByteArray("cat dog emu"));
        // A word in needs memory the failed open gave back.
        QCOMPARE(out[4], QByteArray("Out of memory."));
        QCOMPARE(out[5], QByteArray("cat dog emu fly"));
        QCOMPARE(out[6], QByteArray("cat dog"));
        QCOMPARE(out[7], QByteArray("Out of memory."));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], kChild) == 0)
        return OpenUnderLimit(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QByteArray(argv[4]).toInt(), QByteArray(argv[5]).toULongLong());
    MemoryLimitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MemoryLimitTest.moc"
