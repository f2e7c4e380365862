// The window under a memory cgroup far tighter than the memory the system
// has available, as a container or a desktop session may set: an open of a
// 64 MiB file that needs some 7 GB of nodes must stop with "Out of memory.",
// show part of the file and keep working, not be killed by the kernel. The
// test runs itself in a fresh cgroup for that, as a child.
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <cstdint>
#include <cstdio>

#include "CgroupLeaf.h"
#include "TNodePool.h"  // WORDTRIE_ASAN
#include "WindowTestSupport.h"

namespace {

constexpr std::uint64_t kLimit = std::uint64_t{600} << 20;
constexpr int kLines = 16384;
constexpr int kLetters = 4094;  // with CR LF, 64 MiB in all
const char kChild[] = "--open-in-cgroup";

// The child: opens `file` in the window and prints what came of it, a
// line each: the errors, the window's file, the words shown, the words and
// the errors after a Delete of the first, then the words shown.
int OpenInCgroup(const QString& file) {
    TTestWindow w;
    if (!w.Create()) return 3;
    w.Open(file);
    QTextStream out(stdout);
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

class MemoryLimitTest : public QObject {
    Q_OBJECT

private slots:
    void anOpenPastTheCgroupLimitSaysOutOfMemory() {
#ifdef WORDTRIE_ASAN
        QSKIP("AddressSanitizer's shadow memory is more than the margin allows for.");
#endif
        const TCgroupLeaf leaf(kLimit);
        if (!leaf.WhyNot().empty())
            QSKIP(qPrintable("no memory cgroup to run the window in: " +
                             QString::fromStdString(leaf.WhyNot())));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("big.txt");
        QSet<QByteArray> lines;
        {
            QByteArray text;
            text.reserve(qsizetype{kLines} * (kLetters + 2));
            QRandomGenerator random(64);
            QByteArray line(kLetters, 'a');
            for (int i = 0; i < kLines; ++i) {
                for (char& ch : line) ch = static_cast<char>('a' + random.bounded(26));
                lines.insert(line);
                text += line + "\r\n";
            }
            QCOMPARE(text.size(), qsizetype{64} << 20);
            Write(path, text);
        }

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A session bus started for the child would stay in its cgroup.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        child.setProcessEnvironment(env);
        const std::string procs = leaf.Procs();
        child.setChildProcessModifier([&procs] {
            if (!TCgroupLeaf::Enter(procs.c_str())) _exit(125);
        });
        child.start(QCoreApplication::applicationFilePath(), {kChild, path});
        QVERIFY(child.waitForFinished(300000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit,
                 qPrintable("the window was killed (the kernel's out-of-memory killer, most "
                            "likely, in " +
                            QString::fromStdString(leaf.Dir()) + ")"));
        QCOMPARE(child.exitCode(), 0);

        const QList<QByteArray> out = child.readAllStandardOutput().split('\n');
        QVERIFY(out.size() >= 5);
        QCOMPARE(out[0], QByteArray("Out of memory."));
        QCOMPARE(out[1], QByteArray());  // the set is part of another file now
        const int shown = out[2].toInt(), afterDelete = out[3].toInt();
        QCOMPARE(out[4], QByteArray("Out of memory."));  // and no other error
        qInfo("%d of the %d lines shown after the open", shown, kLines);
        QVERIFY(shown > 0);
        QVERIFY(shown < kLines);
        QCOMPARE(afterDelete, shown - 1);
        QCOMPARE(out.size(), qsizetype{5} + shown + 1);
        for (int i = 0; i < shown; ++i)
            QVERIFY2(lines.contains(out[5 + i]), qPrintable(QString("word %1 is no line").arg(i)));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kChild) == 0)
        return OpenInCgroup(QString::fromLocal8Bit(argv[2]));
    MemoryLimitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MemoryLimitTest.moc"
