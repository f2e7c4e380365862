// The real window, offscreen, with a big word list: each command timed from
// its handler until the events are processed and the view is painted, next
// to the same work without a window and to `sort -u` on the same file, run
// in turn with each command.
//
//   window_bench WORDS.txt         the 430k figures
//   window_bench --big WORDS.txt   open, Add, Find words and search as you
//                                  type, with the peak memory
//   window_bench --first WORDS.txt the first open in this process alone
//   window_bench --add WORDS.txt   Add alone on the X display, with the
//                                  accessibility bridge on and off in turn:
//                                  run with a screen reader listening
#include <sys/resource.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "LineView.h"
#include "UMain.h"
#include "UTrie.h"
#include "WordListFile.h"

using namespace wordtrie;
using namespace wordtrie::bench;

namespace {

constexpr int kRuns = 5;

struct TFigure {
    double ms;       // median time of the work
    double vsSortU;  // median of the work over `sort -u` run just after it
};

// The resident memory of this process now.
long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// `work` timed `runs` times, each after `setup`; with `sortU` given, each
// run is followed by that command, and the ratios are taken pair by pair.
TFigure Measure(
    const std::function<void()>& work, const std::function<void()>& setup = [] {},
    const std::string& sortU = {}, int runs = kRuns) {
    std::vector<double> ms, ratio;
    for (int i = 0; i < runs; ++i) {
        setup();
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(Ms(timer));
        if (sortU.empty()) continue;
        timer.restart();
        if (std::system(sortU.c_str()) != 0) std::fprintf(stderr, "sort -u failed\n");
        ratio.push_back(ms.back() / Ms(timer));
    }
    return {MedianOf(ms), ratio.empty() ? 0.0 : MedianOf(ratio)};
}

double Median(
    const std::function<void()>& work, const std::function<void()>& setup = [] {}) {
    return Measure(work, setup).ms;
}

struct TUndoFigures {
    double findWordsMs, findWordsVsOpen, addMs, addVsAdd;
};

// Undo of Find words against an open of the same list from the same set
// (after Find words), and undo of an Add against the Add, each pair run one
// right after the other.
template <typename Settle>
TUndoFigures Undo(TMainFrm& window, Settle settle) {
    std::vector<double> find, findRatio, add, addRatio;
    auto timed = [&](auto slot) {
        QElapsedTimer timer;
        timer.start();
        (window.*slot)();
        settle();
        return Ms(timer);
    };
    for (int i = 0; i < kRuns; ++i) {
        window.OpenFileBtnClick();
        window.MainBtnClick();
        settle();
        find.push_back(timed(&TMainFrm::UndoClick));
        // The open the undo saves: from the same set after Find words.
        window.MainBtnClick();
        settle();
        findRatio.push_back(find.back() / timed(&TMainFrm::OpenFileBtnClick));
    }
    window.WrdEdit->setText(QStringLiteral("zzzzqx"));
    window.DelBtnClick();
    for (int i = 0; i < kRuns; ++i) {
        const double added = timed(&TMainFrm::AddBtnClick);
        add.push_back(timed(&TMainFrm::UndoClick));
        addRatio.push_back(add.back() / added);
    }
    return {MedianOf(find), MedianOf(findRatio), MedianOf(add), MedianOf(addRatio)};
}

// The big list: undo of Find words, then the history filled to its budget
// by Clear and open in turn (each Clear keeps the whole list), with the
// peak memory after it.
template <typename Command, typename Settle>
void BigUndo(TMainFrm& window, Command command, Settle settle) {
    const TFigure undo = Measure(
        command(&TMainFrm::UndoClick),
        [&] {
            window.OpenFileBtnClick();
            window.MainBtnClick();
            settle();
        },
        {}, 3);
    for (int i = 0; i < 8; ++i) {
        window.ClearBtnClick();
        window.OpenFileBtnClick();
    }
    settle();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("big_undo_find_words_s %.3f\n", undo.ms / 1000);
    std::printf("big_history_steps %zu\nbig_history_mb %.0f\nbig_history_budget_mb %.0f\n",
                window.Document().History().UndoCount(),
                static_cast<double>(window.Document().History().Bytes()) / 1048576,
                static_cast<double>(window.Document().History().Budget()) / 1048576);
    std::printf("big_peak_history_rss_bytes %ld\n", usage.ru_maxrss * 1024L);
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc == 3 ? argv[1] : "";
    const bool big = mode == "--big";
    const bool addOnly = mode == "--add";
    // Screen readers reach a program through the X display's platform only.
    if (!addOnly) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool first = mode == "--first";
    if (argc != 2 && !big && !addOnly && !first) {
        std::fprintf(stderr, "usage: window_bench [--big | --first | --add] WORDS.txt\n");
        return 2;
    }
    QTemporaryDir tmp;
    // A copy: after the open, a save goes back to the file opened.
    const QString words = tmp.filePath("words.txt");
    if (!QFile::copy(QString::fromLocal8Bit(argv[argc - 1]), words)) {
        std::fprintf(stderr, "cannot read %s\n", argv[argc - 1]);
        return 1;
    }
    const std::string sortU = "LC_ALL=C sort -u '" + words.toStdString() + "' > '" +
                              tmp.filePath("sorted.txt").toStdString() + "'";

    auto dialogs = std::make_unique<TBenchDialogs>();
    TBenchDialogs* answers = dialogs.get();
    TMainFrm window(std::move(dialogs));
    window.show();
    auto settle = [&] {
        QApplication::processEvents();
        window.OutputMemo->viewport()->repaint();
    };
    auto command = [&](auto slot) {
        return [&window, &settle, slot] {
            (window.*slot)();
            settle();
        };
    };
    answers->file = words;

    if (addOnly) {
        // With a screen reader's bus the bridge comes up shortly after start.
        if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
            QElapsedTimer waited;
            waited.start();
            while (!QAccessible::isActive() && waited.elapsed() < 30000) {
                QApplication::processEvents();
                QThread::msleep(10);
            }
        }
        const bool listened = QAccessible::isActive();
        window.OpenFileBtnClick();
        settle();
        window.WrdEdit->setText(QStringLiteral("zzzzqx"));
        window.AddBtnClick();
        // Pair by pair, the same Add with the screen reader's bridge on and
        // off, so that a busy host weighs on both alike.
        std::vector<double> on, off, ratio;
        bool turnedOff = true;
        const auto timedAdd = [&](bool active) {
            window.DelBtnClick();
            settle();
            QAccessible::setActive(active);
            if (!active) turnedOff = turnedOff && !QAccessible::isActive();
            QElapsedTimer timer;
            timer.start();
            command (&TMainFrm::AddBtnClick)();
            return Ms(timer);
        };
        for (int i = 0; i < 9; ++i) {
            on.push_back(timedAdd(listened));
            off.push_back(timedAdd(false));
            ratio.push_back(on.back() / off.back());
        }
        QAccessible::setActive(listened);
        std::printf(
            "words %zu\na11y_active %d\nadd_s %.3f\nplain_add_s %.3f\na11y_add_vs_add %.2f\n",
            window.OutputMemo->Lines().AsList().Count(), listened ? 1 : 0, MedianOf(on) / 1000,
            MedianOf(off) / 1000, MedianOf(ratio));
        window.MainBtnClick();  // a bulk change, for the longest event
        settle();
        return 0;
    }

    if (first) {
        // What a user meets: no storage kept from an open before.
        const long before = ResidentBytes();
        const TFigure open = Measure(
            command(&TMainFrm::OpenFileBtnClick), [] {}, {}, 1);
        std::printf("first_open_s %.3f\n", open.ms / 1000);
        // What the open took over what the process held before it, against
        // what it keeps: the nodes (from the job's count) and the listing.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const TStringList& listing = window.OutputMemo->Lines().AsList();
        std::printf("first_open_rss_before_bytes %ld\nfirst_open_peak_rss_bytes %ld\n", before,
                    usage.ru_maxrss * 1024L);
        std::printf("first_open_listing_bytes %zu\n",
                    listing.TotalBytes() + listing.Count() * sizeof(std::uint32_t));
        return 0;
    }
    if (big) {
        const TFigure open = Measure(
            command(&TMainFrm::OpenFileBtnClick), [] {}, sortU, 3);
        std::printf("big_open_vs_sort_u %.3f\n", open.vsSortU);
        window.WrdEdit->setText(QStringLiteral("zzzzqx"));
        window.AddBtnClick();
        const TFigure add = Measure(command(&TMainFrm::AddBtnClick), [&] { window.DelBtnClick(); });
        const TFigure del = Measure(command(&TMainFrm::DelBtnClick), [&] { window.AddBtnClick(); });
        const TFigure undoAdd = Measure(command(&TMainFrm::UndoClick), [&] {
            window.AddBtnClick();
            settle();
        });
        // Near the top the most lines move up or down.
        window.WrdEdit->setText(QStringLiteral("aaaaqx"));
        window.DelBtnClick();
        settle();
        const TFigure addTop =
            Measure(command(&TMainFrm::AddBtnClick), [&] { window.DelBtnClick(); });
        const TFigure delTop =
            Measure(command(&TMainFrm::DelBtnClick), [&] { window.AddBtnClick(); });
        std::printf("big_delete_s %.3f\nbig_undo_add_s %.3f\n", del.ms / 1000, undoAdd.ms / 1000);
        std::printf("big_add_top_s %.3f\nbig_delete_top_s %.3f\n", addTop.ms / 1000,
                    delTop.ms / 1000);
        const TFigure find = Measure(
            command(&TMainFrm::MainBtnClick), [&] { window.OpenFileBtnClick(); }, {}, 3);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        window.OpenFileBtnClick();
        // Search as you type: the first three letters of words spread over
        // the list, each key timed until the view is painted.
        std::vector<double> keys;
        const TStringList& list = window.OutputMemo->Lines().AsList();
        const auto press = [&](int key, const QString& text) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
            QApplication::sendEvent(window.OutputMemo, &event);
        };
        for (std::size_t i = 1; i <= 200; ++i) {
            const std::string_view word = list.Get(list.Count() * i / 201);
            for (std::size_t k = 0; k < std::min<std::size_t>(3, word.size()); ++k) {
                QElapsedTimer timer;
                timer.start();
                press(Qt::Key_A + (word[k] - 'a'), QString(QLatin1Char(word[k])));
                settle();
                keys.push_back(Ms(timer));
            }
            press(Qt::Key_Escape, {});
        }
        std::printf("words %zu\nbig_open_s %.2f\nbig_add_s %.3f\nbig_find_words_s %.3f\n",
                    window.OutputMemo->Lines().AsList().Count(), open.ms / 1000, add.ms / 1000,
                    find.ms / 1000);
        std::printf("big_find_as_you_type_ms %.2f\n", MedianOf(keys));
        std::printf("big_file_bytes %lld\nbig_peak_rss_bytes %ld\n",
                    static_cast<long long>(QFile(words).size()), usage.ru_maxrss * 1024L);
        BigUndo(window, command, settle);
        return 0;
    }

    // Without a window: the headless job and a bare ShowIn.
    const QString jobOut = tmp.filePath("job.txt");
    TTrie headless;
    const double job = Median([&] {
        const QByteArray bytes = ReadWordListFile(words);
        TStringList lines;
        AppendLines(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                    lines);
        headless.LoadFrom(lines);
        TStringList shown;
        headless.ShowIn(shown);
        WriteWordListFile(jobOut, shown);
    });
    TStringList plain;
    const double showIn = Median([&] { headless.ShowIn(plain); });

    const TFigure open = Measure(
        command(&TMainFrm::OpenFileBtnClick), [] {}, sortU);
    std::printf("words %zu\n", window.OutputMemo->Lines().AsList().Count());
    const double save = Median(command(&TMainFrm::SaveBtnClick));

    window.WrdEdit->setText(QStringLiteral("zzzzqx"));
    window.AddBtnClick();
    const TFigure add = Measure(
        command(&TMainFrm::AddBtnClick), [&] { window.DelBtnClick(); }, sortU);
    const double del = Median(command(&TMainFrm::DelBtnClick), [&] { window.AddBtnClick(); });
    window.WrdEdit->setText(QStringLiteral("the"));
    const double refresh =
        Median(command(&TMainFrm::AddBtnClick));  // already there: only what the view shows
    const TFigure find = Measure(
        command(&TMainFrm::MainBtnClick), [&] { window.OpenFileBtnClick(); }, sortU);

    const TUndoFigures undo = Undo(window, settle);

    std::printf("job_ms %.1f\nshowin_ms %.1f\n", job, showIn);
    std::printf("add_ms %.1f (x%.2f of ShowIn)\n", add.ms, add.ms / showIn);
    std::printf("delete_ms %.1f (x%.2f)\n", del, del / showIn);
    std::printf("find_words_ms %.1f (x%.2f)\n", find.ms, find.ms / showIn);
    std::printf("refresh_ms %.1f (x%.2f)\n", refresh, refresh / showIn);
    std::printf("open_ms %.1f\nsave_ms %.1f\n", open.ms, save);
    std::printf("save_vs_job %.2f\n", save / job);
    std::printf("refresh_vs_showin %.2f\n", refresh / showIn);
    std::printf("add_vs_showin %.3f\n", add.ms / showIn);
    std::printf("open_vs_job %.2f\n", open.ms / job);
    std::printf("open_vs_sort_u %.3f\nadd_vs_sort_u %.3f\nfind_words_vs_sort_u %.3f\n",
                open.vsSortU, add.vsSortU, find.vsSortU);
    std::printf("undo_find_words_ms %.1f\nundo_add_ms %.1f\n", undo.findWordsMs, undo.addMs);
    std::printf("undo_find_words_vs_open %.3f\nundo_add_vs_add %.3f\n", undo.findWordsVsOpen,
                undo.addVsAdd);
    return 0;
}
