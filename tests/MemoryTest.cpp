// Memory over time through the real window: a 430,000-word list opened,
// filtered and cleared twenty times must leave the process no bigger than
// after the first time, and Clear must give the nodes' memory back (the
// undo history emptied each time). And big lists through the real open and
// save: what the program saved it opens again, and a file far bigger than
// its set opens.
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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

// The 64 MiB list: "word" and five letters, the base-26 digits of a number
// below 26^5, LF after each; the numbers i * 7919 + kOffset, which are all
// different, so the words are too, and come in no order. One short word
// last fills the file to 64 MiB exactly.
constexpr std::int64_t kFive = 26LL * 26 * 26 * 26 * 26;
constexpr std::int64_t kListBytes = std::int64_t{64} << 20;
constexpr std::int64_t kOffset = 20261217;  // the seed of the order
constexpr int kLineBytes = 10;
constexpr std::int64_t kNines = kListBytes / kLineBytes;
const std::string_view kLast = "zzz";  // with its LF, the 4 bytes left over

void PutNine(char* at, std::int64_t n) {
    std::memcpy(at, "word", 4);
    for (int k = 8; k >= 4; --k, n /= 26) at[k] = static_cast<char>('a' + n % 26);
}

// The list's text, and which of the 26^5 numbers it holds.
QByteArray SixtyFourMiBList(std::vector<bool>& held) {
    static_assert(kNines < kFive && kNines * kLineBytes + 4 == kListBytes);
    held.assign(static_cast<std::size_t>(kFive), false);
    QByteArray text(kListBytes, Qt::Uninitialized);
    char* at = text.data();
    for (std::int64_t i = 0; i < kNines; ++i, at += kLineBytes) {
        const std::int64_t n = (i * 7919 + kOffset) % kFive;
        held[static_cast<std::size_t>(n)] = true;
        PutNine(at, n);
        at[9] = '\n';
    }
    std::memcpy(at, "zzz\n", 4);
    return text;
}

// Empty when the view shows the list's set: every held word once, in order,
// "zzz" last; otherwise what is wrong.
QString ShowsTheList(const wordtrie::TStringList& view, const std::vector<bool>& held) {
    if (view.Count() != static_cast<std::size_t>(kNines) + 1)
        return QStringLiteral("%1 lines shown, %2 expected").arg(view.Count()).arg(kNines + 1);
    std::size_t line = 0;
    char word[9];
    for (std::int64_t n = 0; n < kFive; ++n) {
        if (!held[static_cast<std::size_t>(n)]) continue;
        PutNine(word, n);
        if (view.Get(line) != std::string_view(word, 9))
            return QStringLiteral("line %1 is \"%2\", expected \"%3\"")
                .arg(line)
                .arg(QString::fromLatin1(view.Get(line).data(),
                                         static_cast<qsizetype>(view.Get(line).size())))
                .arg(QString::fromLatin1(word, 9));
        ++line;
    }
    if (view.Get(line) != kLast) return QStringLiteral("the last line is not zzz");
    return {};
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

    // A 64 MiB list with LF line ends opens; saved, with CR LF, it is past
    // 64 MiB, and it opens again all the same: no box, the same words. The
    // capacity counts the set as listed, whatever the file it came from.
    void whatWasSavedOpensAgain() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("words.txt"));
        std::vector<bool> held;
        {
            const QByteArray text = SixtyFourMiBList(held);
            Write(path, text);
        }
        QCOMPARE(QFileInfo(path).size(), kListBytes);
        QVERIFY(Create());
        const wordtrie::TStringList& view = window->OutputMemo->Lines().AsList();
        QElapsedTimer clock;
        clock.start();
        dialogs->openAnswers.push_back(path);
        QTest::mouseClick(window->OpenFileBtn, Qt::LeftButton);
        const qint64 opened = clock.restart();
        QVERIFY2(dialogs->errors.isEmpty(), qPrintable(dialogs->errors.join('|')));
        QCOMPARE(window->Document().CurrentFile(), path);
        QString wrong = ShowsTheList(view, held);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // Saved back to the file it came from.
        QTest::mouseClick(window->SaveBtn, Qt::LeftButton);
        const qint64 saved = clock.restart();
        QVERIFY2(dialogs->errors.isEmpty(), qPrintable(dialogs->errors.join('|')));
        QCOMPARE(dialogs->saveDialogs, 0);
        QVERIFY(dialogs->changedQuestions.isEmpty());
        QCOMPARE(QFileInfo(path).size(), kListBytes + kNines + 1);  // a CR more on each line
        QVERIFY(!window->Document().IsModified());

        // Another set, then the saved file again.
        QTest::mouseClick(window->ClearBtn, Qt::LeftButton);
        QCOMPARE(view.Count(), std::size_t{0});
        clock.restart();
        dialogs->openAnswers.push_back(path);
        QTest::mouseClick(window->OpenFileBtn, Qt::LeftButton);
        const qint64 reopened = clock.elapsed();
        QVERIFY2(dialogs->errors.isEmpty(), qPrintable(dialogs->errors.join('|')));
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join('|')));
        QCOMPARE(window->Document().CurrentFile(), path);
        wrong = ShowsTheList(view, held);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        qInfo(
            "%lld words: opened from %lld bytes in %lld ms, saved in %lld ms, opened again "
            "from %lld bytes in %lld ms",
            static_cast<long long>(kNines + 1), static_cast<long long>(kListBytes), opened, saved,
            static_cast<long long>(QFileInfo(path).size()), reopened);
        Destroy();
    }

    // 100 MiB of 2,000 words over and over: the file is far past 64 MiB, its
    // set a few kilobytes, and it opens.
    void aFileOfManyRepeatsOpens() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("repeats.txt"));
        QStringList words;
        QByteArray round;
        for (int i = 0; i < 2000; ++i) {
            const std::string w = Word(i);
            words << QString::fromLatin1(w.data(), static_cast<qsizetype>(w.size()));
            round += QByteArray::fromStdString(w) + "\r\n";
        }
        std::sort(words.begin(), words.end());
        const qint64 rounds = (qint64{100} << 20) / round.size() + 1;
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (qint64 r = 0; r < rounds; ++r) QCOMPARE(f.write(round), round.size());
        }
        QVERIFY(QFileInfo(path).size() > (qint64{100} << 20));
        QVERIFY(Create());
        dialogs->openAnswers.push_back(path);
        QTest::mouseClick(window->OpenFileBtn, Qt::LeftButton);
        QVERIFY2(dialogs->errors.isEmpty(), qPrintable(dialogs->errors.join('|')));
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join('|')));
        QCOMPARE(window->Document().CurrentFile(), path);
        QCOMPARE(Shown(*window), words);
        Destroy();
    }
};

QTEST_MAIN(MemoryTest)
#include "MemoryTest.moc"
