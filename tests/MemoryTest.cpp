// Memory over time through the real window: a 430,000-word list opened,
// filtered and cleared twenty times must leave the process no bigger than
// after the first time, and Clear must give the nodes' memory back (the
// undo history emptied each time).
#include <unistd.h>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TNodePool.h"  // WORDTRIE_ASAN
#include "WindowTestSupport.h"

namespace {

constexpr int kWords = 430000;
constexpr int kRounds = 20;

struct TMemory {
    qint64 virtualBytes = 0;
    qint64 residentBytes = 0;
};

// This process's address space and resident bytes; zeros when /proc cannot
// tell.
TMemory Memory() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return {};
    long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%lld %lld", &size, &resident);
    std::fclose(statm);
    if (read != 2) return {};
    const qint64 page = sysconf(_SC_PAGESIZE);
    return {size * page, resident * page};
}
qint64 ResidentBytes() {
    return Memory().residentBytes;
}

// Word i: five letters, the base-26 digits of i times a number prime to
// 26^5, so all 430,000 words differ, share prefixes as a dictionary's do,
// and come in no order.
std::string Word(int i) {
    long long n = static_cast<long long>(i) * 7919 % (26LL * 26 * 26 * 26 * 26);
    std::string w(5, 'a');
    for (int k = 4; k >= 0; --k, n /= 26)
        w[static_cast<std::size_t>(k)] = static_cast<char>('a' + n % 26);
    return w;
}

QString MiB(qint64 bytes) {
    return QString::number(static_cast<double>(bytes) / (1 << 20), 'f', 1);
}

}  // namespace

class MemoryTest : public QObject, private TTestWindow {
    Q_OBJECT

private slots:
    void openFilterClearTwentyTimes() {
#ifdef WORDTRIE_ASAN
        QSKIP(
            "AddressSanitizer keeps freed memory in quarantine: resident memory says nothing "
            "here. The normal build runs this test.");
#endif
        if (ResidentBytes() == 0) QSKIP("/proc/self/statm cannot be read: no resident size.");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("words.txt"));
        int survivors = 0;
        {
            std::string text;
            text.reserve(std::size_t{kWords} * 7);
            for (int i = 0; i < kWords; ++i) {
                const std::string w = Word(i);
                if (w.find_first_of("aoe") == std::string::npos) ++survivors;
                text += w + "\r\n";
            }
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(text.data(), static_cast<qint64>(text.size())),
                     static_cast<qint64>(text.size()));
        }
        QVERIFY(Create());
        const wordtrie::TStringList& view = window->OutputMemo->Lines().AsList();

        const qint64 before = ResidentBytes();
        std::vector<qint64> opened, cleared, addressSpace;
        for (int round = 0; round < kRounds; ++round) {
            dialogs->openAnswers.push_back(path);
            QTest::mouseClick(window->OpenFileBtn, Qt::LeftButton);
            QCOMPARE(view.Count(), std::size_t{kWords});
            opened.push_back(ResidentBytes());
            QTest::mouseClick(window->MainBtn, Qt::LeftButton);
            QCOMPARE(view.Count(), static_cast<std::size_t>(survivors));
            QTest::mouseClick(window->ClearBtn, Qt::LeftButton);
            QCOMPARE(view.Count(), std::size_t{0});
            // Undo keeps the lists on purpose, up to its budget; emptied, the
            // history must give them back like the rest.
            QCOMPARE(window->Document().History().UndoCount(), std::size_t{3});
            window->Document().History().Clear();
            QCoreApplication::processEvents();
            cleared.push_back(ResidentBytes());
            addressSpace.push_back(Memory().virtualBytes);
            QVERIFY2(dialogs->messages.isEmpty() && dialogs->errors.isEmpty(),
                     qPrintable(dialogs->messages.join('|') + dialogs->errors.join('|')));
        }
        qInfo(
            "Resident MiB: %s before; first round %s open, %s cleared; last round %s open, %s "
            "cleared. Address space MiB: %s after the first round, %s after the last.",
            qPrintable(MiB(before)), qPrintable(MiB(opened.front())),
            qPrintable(MiB(cleared.front())), qPrintable(MiB(opened.back())),
            qPrintable(MiB(cleared.back())), qPrintable(MiB(addressSpace.front())),
            qPrintable(MiB(addressSpace.back())));

        // Nothing piles up from round to round.
        QVERIFY2(cleared.back() <= cleared.front() * 11 / 10,
                 qPrintable(QStringLiteral("cleared: %1 MiB after the first round, %2 MiB after "
                                           "the last")
                                .arg(MiB(cleared.front()), MiB(cleared.back()))));
        QVERIFY2(opened.back() <= opened.front() * 11 / 10,
                 qPrintable(QStringLiteral("open: %1 MiB in the first round, %2 MiB in the last")
                                .arg(MiB(opened.front()), MiB(opened.back()))));
        // Nor in the address space, which a 32-bit build would run out of.
        QVERIFY2(addressSpace.back() <= addressSpace.front() * 11 / 10,
                 qPrintable(QStringLiteral("address space: %1 MiB after the first round, %2 MiB "
                                           "after the last")
                                .arg(MiB(addressSpace.front()), MiB(addressSpace.back()))));
        // Clear gives back most of what the open took.
        const qint64 grown = opened.front() - before;
        const qint64 givenBack = opened.front() - cleared.front();
        QVERIFY2(grown > 0 && givenBack > grown / 2,
                 qPrintable(QStringLiteral("the open took %1 MiB, Clear gave back %2 MiB")
                                .arg(MiB(grown), MiB(givenBack))));
        Destroy();
    }
};

QTEST_MAIN(MemoryTest)
#include "MemoryTest.moc"
