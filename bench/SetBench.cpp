// The real window, offscreen, with the set operations on big lists: each
// command from its handler until the view is painted, against an open of a
// file that gives the same set, run in turn with it.
//
//   set_bench --merge SET.txt ADD.txt  the union of ADD into SET, against an
//                                      open of the two joined
//   set_bench --find WORDS.txt         Найти слова, against the open
//   set_bench --cancel WORDS.txt       from the click on Отмена of Найти
//                                      слова's progress box until the view
//                                      shows the set as before
//   set_bench --caret WORDS.txt        Down keys in the view on the X display,
//                                      each press's time written to the file
//                                      in WORDTRIE_CARET_LOG: run under
//                                      bench/a11y_caret.py
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "LineView.h"
#include "Commands.h"
#include "UMain.h"
#include "WorkProgress.h"

using namespace wordtrie;
using namespace wordtrie::bench;

namespace {

struct TPair {
    std::vector<double> ms, ratio;
    void Add(double work, double against) {
        ms.push_back(work);
        ratio.push_back(work / against);
    }
    // How far the pairs were apart, for how noisy the host was.
    void PrintRange(const char* name) const {
        const auto [low, high] = std::minmax_element(ratio.begin(), ratio.end());
        std::printf("%s_range %.3f %.3f\n", name, *low, *high);
    }
};

// More pairs where each is quick.
int Runs(const QString& file) {
    return QFile(file).size() > (20 << 20) ? 5 : 9;
}

// The words the view shows, for a check that two ways gave the same set.
std::size_t Shown(TMainFrm& window) {
    return window.OutputMemo->Lines().AsList().Count();
}

QProgressDialog* VisibleBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QProgressDialog*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

void Click(QWidget* button) {
    const QPointF at = QRectF(button->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

// Long work as the bench sees it, through the progress's step hook (its one
// use here): when each step began, on the thread doing it, and, when asked,
// the work held at its start until Release.
class TWorkWatch {
public:
    TWorkWatch() {
        TWorkProgress::SetStepHookForTests([this](const TWorkProgress& progress) {
            std::unique_lock lock(mutex_);
            at_.push_back(Ms(timer_));
            if (at_.size() > 1 || !hold_) return;
            progress_ = &progress;
            // A cancel is not told: looked for now and then.
            while (hold_ && !progress.Cancelled()) go_.wait_for(lock, std::chrono::milliseconds(1));
        });
    }
    ~TWorkWatch() { TWorkProgress::SetStepHookForTests({}); }

    // Before the command; with `hold`, its work waits at its start.
    void Start(bool hold = false) {
        const std::lock_guard lock(mutex_);
        at_.clear();
        hold_ = hold;
        progress_ = nullptr;
        timer_.start();
    }
    // The held work, once it waits; null before, and after Release.
    const TWorkProgress* Held() {
        const std::lock_guard lock(mutex_);
        return hold_ ? progress_ : nullptr;
    }
    void Release() {
        {
            const std::lock_guard lock(mutex_);
            hold_ = false;
        }
        go_.notify_all();
    }
    // Each step's time, then what came after the last step began.
    std::string Split(double total) {
        const std::lock_guard lock(mutex_);
        std::string out;
        double from = 0;
        for (double at : at_) {
            out += std::to_string(static_cast<int>(at - from)) + " ";
            from = at;
        }
        return out + "| " + std::to_string(static_cast<int>(total - from));
    }

private:
    std::mutex mutex_;
    std::condition_variable go_;
    std::vector<double> at_;
    bool hold_ = false;
    const TWorkProgress* progress_ = nullptr;
    QElapsedTimer timer_;
};

bool Join(const QString& first, const QString& second, const QString& joined) {
    QFile out(joined), a(first), b(second);
    if (!out.open(QIODevice::WriteOnly) || !a.open(QIODevice::ReadOnly) ||
        !b.open(QIODevice::ReadOnly))
        return false;
    return out.write(a.readAll()) >= 0 && out.write(b.readAll()) >= 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc >= 3 ? argv[1] : "";
    const bool caret = mode == "--caret";
    // Screen readers reach a program through the X display's platform only.
    if (!caret) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool valid = (mode == "--merge" && argc == 4) ||
                       ((mode == "--find" || mode == "--cancel" || caret) && argc == 3);
    if (!valid) {
        std::fprintf(stderr,
                     "usage: set_bench --merge SET.txt ADD.txt | --find WORDS.txt |"
                     " --cancel WORDS.txt | --caret WORDS.txt\n");
        return 2;
    }
    QTemporaryDir tmp;
    // Copies: after an open, a save would go back to the file opened.
    const QString words = tmp.filePath("words.txt");
    if (!QFile::copy(QString::fromLocal8Bit(argv[2]), words)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }

    auto dialogs = std::make_unique<TBenchDialogs>();
    TBenchDialogs* answers = dialogs.get();
    TMainFrm window(std::move(dialogs));
    window.show();
    const auto settle = [&] {
        QApplication::processEvents();
        window.OutputMemo->viewport()->repaint();
    };
    const auto timed = [&](const std::function<void()>& command) {
        QElapsedTimer timer;
        timer.start();
        command();
        settle();
        return Ms(timer);
    };
    const auto open = [&](const QString& file) {
        answers->file = file;
        window.OpenFileBtnClick();
    };

    if (mode == "--merge") {
        const QString add = tmp.filePath("add.txt"), joined = tmp.filePath("joined.txt");
        if (!QFile::copy(QString::fromLocal8Bit(argv[3]), add) || !Join(words, add, joined)) {
            std::fprintf(stderr, "cannot read %s\n", argv[3]);
            return 1;
        }
        TPair merge;
        std::vector<double> opens;
        TWorkWatch steps;
        for (int i = 0, runs = Runs(joined); i < runs; ++i) {
            open(words);
            settle();
            answers->file = add;
            steps.Start();
            const double merged = timed([&] { window.FileWordsClick(wordtrie::CommandNamed("AddFromFileAction")); });
            const std::string mergeSteps = steps.Split(merged);
            const std::size_t union_ = Shown(window);
            steps.Start();
            const double opened = timed([&] { open(joined); });
            std::fprintf(stderr, "  run %d: merge %.0f ms (steps, ms: %s), open %.0f ms (%s)\n",
                         i + 1, merged, mergeSteps.c_str(), opened, steps.Split(opened).c_str());
            if (Shown(window) != union_) {
                std::fprintf(stderr, "the union has %zu words, the joined file %zu\n", union_,
                             Shown(window));
                return 1;
            }
            merge.Add(merged, opened);
            opens.push_back(opened);
        }
        std::printf("words %zu\nmerge_s %.3f\njoined_open_s %.3f\nmerge_vs_open %.3f\n",
                    Shown(window), MedianOf(merge.ms) / 1000, MedianOf(opens) / 1000,
                    MedianOf(merge.ratio));
        merge.PrintRange("merge_vs_open");
        return 0;
    }

    if (mode == "--find") {
        TPair find;
        std::size_t left = 0;
        for (int i = 0, runs = Runs(words); i < runs; ++i) {
            const double opened = timed([&] { open(words); });
            find.Add(timed([&] { window.MainBtnClick(); }), opened);
            left = Shown(window);
        }
        std::printf("words_left %zu\nfind_words_s %.3f\nfind_words_vs_open %.3f\n", left,
                    MedianOf(find.ms) / 1000, MedianOf(find.ratio));
        find.PrintRange("find_words_vs_open");
        return 0;
    }

    if (mode == "--cancel") {
        open(words);
        settle();
        const TStringList& shown = window.OutputMemo->Lines().AsList();
        const std::size_t before = shown.Count();
        const std::string first(before ? shown.Get(0) : ""),
            last(before ? shown.Get(before - 1) : "");
        // Найти слова is over before its box shows: its work waits at its
        // start until the box is there, and Отмена comes once half the bar
        // is done, in the middle of building the set of what is left.
        TWorkWatch work;
        std::vector<double> cancels, boxAfter;
        int late = 0;
        while (cancels.size() < 5) {
            QElapsedTimer sinceStart, sinceClick;
            const TWorkProgress* progress = nullptr;
            bool clicked = false;
            QTimer poll;
            poll.setInterval(1);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                QProgressDialog* box = VisibleBox();
                auto* cancel = box ? box->findChild<QPushButton*>() : nullptr;
                if (clicked || !cancel || !cancel->isEnabled()) return;
                if (!progress) {
                    if (!(progress = work.Held())) return;
                    boxAfter.push_back(Ms(sinceStart));
                    work.Release();
                }
                if (progress->Value() < TWorkProgress::kScale / 2) return;
                clicked = true;
                sinceClick.start();
                Click(cancel);
            });
            poll.start();
            work.Start(true);
            sinceStart.start();
            window.MainBtnClick();
            settle();
            poll.stop();
            if (!progress) {
                std::fprintf(stderr, "Найти слова ended before its box showed\n");
                return 1;
            }
            if (!clicked || shown.Count() != before) {
                // Over before half its bar was seen: the set of what is left
                // is shown, and the next run starts from the whole set again.
                if (++late > 20) {
                    std::fprintf(stderr, "Найти слова always ended before Отмена\n");
                    return 1;
                }
                boxAfter.pop_back();
                window.UndoClick();
                settle();
                continue;
            }
            cancels.push_back(Ms(sinceClick));
            if (VisibleBox() || shown.Count() != before ||
                (before && (shown.Get(0) != first || shown.Get(before - 1) != last))) {
                std::fprintf(stderr, "after Отмена the view does not show the set as before\n");
                return 1;
            }
        }
        std::printf(
            "words %zu\nbox_shown_after_s %.3f\ncancel_too_late %d\n"
            "cancel_find_words_s %.3f\n",
            before, MedianOf(boxAfter) / 1000, late, MedianOf(cancels) / 1000);
        return 0;
    }

    // --caret: the bridge comes up shortly after start on a screen reader's
    // bus.
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 30000) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    if (!QAccessible::isActive()) {
        std::fprintf(stderr, "no screen reader's bus\n");
        return 1;
    }
    QFile log(qEnvironmentVariable("WORDTRIE_CARET_LOG"));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Text)) {
        std::fprintf(stderr, "no WORDTRIE_CARET_LOG to write to\n");
        return 1;
    }
    open(words);
    settle();
    window.OutputMemo->setFocus();
    window.activateWindow();
    const auto idle = [&](int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QApplication::processEvents();
            QThread::msleep(1);
        }
    };
    idle(500);
    // Apart enough that each caret event is out before the next key.
    std::vector<double> keys;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto at = std::chrono::steady_clock::now().time_since_epoch();
        log.write(QByteArray::number(static_cast<qint64>(
                      std::chrono::duration_cast<std::chrono::nanoseconds>(at).count())) +
                  '\n');
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(window.OutputMemo, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(window.OutputMemo, &up);
        settle();
        keys.push_back(Ms(timer));
        idle(30);
    }
    log.close();
    // The key in the program alone, until the view is painted.
    std::printf("words %zu\ncaret_keys 100\ncaret_key_ms %.2f\n", Shown(window), MedianOf(keys));
    return 0;
}
