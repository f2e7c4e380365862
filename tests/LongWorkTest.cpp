// Long commands on the real window: the progress box comes after half a
// second, the window paints meanwhile, input made during the work is dropped
// rather than carried out afterwards, and Отмена undoes an open. An error in
// the window, a late Отмена, Escape, a close and a quit during the work.
#include <sys/mman.h>
#include <sys/resource.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "LongWork.h"
#include "TNodePool.h"  // WORDTRIE_ASAN
#include "UMain.h"
#include "UTrie.h"
#include "WindowTestSupport.h"
#include "WorkGate.h"

using wordtrie::TCancelled;
using wordtrie::TLongWork;
using wordtrie::TWorkBox;
using wordtrie::TWorkProgress;

namespace {

QString Xdotool() {
    return QStandardPaths::findExecutable(QStringLiteral("xdotool"));
}

// A click through the X server, started now and left to run: it lands while
// the program is busy.
void ClickLater(QWidget* widget, QProcess& xdo) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdo.start(Xdotool(),
              {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

QProgressDialog* ProgressBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QProgressDialog*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// The height of the title bar the window manager put over `w`, as it says
// on the window (_NET_FRAME_EXTENTS: left, right, top, bottom); 0 when it
// has not framed it. Qt learns of the frame only later, and on a loaded
// machine may not at all while long work runs.
int TitleBarOf(QWidget* w) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {"-id", QString::number(w->winId()), "_NET_FRAME_EXTENTS"});
    if (!xprop.waitForFinished()) return 0;
    const QList<QByteArray> extents =
        xprop.readAllStandardOutput().split('=').value(1).trimmed().split(',');
    return extents.size() == 4 ? extents[2].trimmed().toInt() : 0;
}

// Where the window manager draws `w`'s close button: the right end of its
// title bar. A null point when it does not frame `w`.
QPoint CloseButtonOf(QWidget* w) {
    const QRect client = w->geometry();
    const int bar = TitleBarOf(w);
    if (bar < 8) return {};
    return {client.right() - bar / 2, client.top() - bar / 2};
}

TWorkBox Job(bool cancel) {
    return {{{QStringLiteral("Работа…"), 500}, {QStringLiteral("Работа…"), TWorkProgress::kScale}},
            cancel ? TWorkBox::TCancel::Yes : TWorkBox::TCancel::No};
}

// What paced work did. Each step takes the pace; a cancel stops the work at
// the next step, unless it settled at step `settleAt` before.
struct TWorkSeen {
    std::atomic<int> steps{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> ended{false};
};
std::function<void(TWorkProgress&)> PacedWork(TWorkSeen& seen, int steps, int settleAt = -1) {
    return [&seen, steps, settleAt](TWorkProgress& progress) {
        struct TEnd {
            TWorkSeen& seen;
            ~TEnd() { seen.ended = true; }
        } end{seen};
        for (int i = 0; i < steps; ++i) {
            if (i == settleAt) progress.Settle();
            if (progress.Cancelled()) {
                seen.cancelled = true;
                throw TCancelled();
            }
            progress.Next();
            ++seen.steps;
        }
    };
}

// How Run ended.
enum class TRunEnd { Returned, Cancelled, OutOfMemory };
TRunEnd RunToEnd(TLongWork& work, const std::function<void(TWorkProgress&)>& body) {
    try {
        work.Run(body);
        return TRunEnd::Returned;
    } catch (const TCancelled&) {
        return TRunEnd::Cancelled;
    } catch (const std::bad_alloc&) {
        return TRunEnd::OutOfMemory;
    }
}

const char kPaintChild[] = "--paint-under-limit";

std::uint64_t VmSize() {
    QFile file("/proc/self/status");
    if (!file.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').front().toULongLong() * 1024;
    return 0;
}

// The child: once long work has run, the address space fills up to less
// than a thread's stack, as a big open leaves it, and a big widget paints.
// Exits 0 once it has painted.
int PaintUnderLimit() {
    QProgressBar bar;
    bar.resize(1000, 900);
    bar.setRange(0, 0);
    TLongWork(&bar, Job(false)).Run([](TWorkProgress&) {});
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return 125;
    limit.rlim_cur = VmSize() + (std::uint64_t{64} << 20);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur) return 125;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 125;
    // Room for the picture, not for a stack.
    constexpr std::size_t kSpare = std::size_t{6} << 20;
    void* spare = mmap(nullptr, kSpare, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    for (std::size_t chunk = std::size_t{32} << 20; chunk >= 4096; chunk /= 2)
        while (mmap(nullptr, chunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
                    0) != MAP_FAILED) {
        }
    if (spare == MAP_FAILED || munmap(spare, kSpare) != 0) return 3;
    return bar.grab().isNull() ? 4 : 0;
}

// Whether a key was pressed, as the application got it.
class TKeySeen final : public QObject {
public:
    explicit TKeySeen(int key) : key_(key) {}
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key_)
            seen = true;
        return false;
    }

private:
    int key_;
};

// Counts paints of one widget.
class TPaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

class LongWorkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    TTestWindow w;

    QString Path(const QString& name) const { return dir->filePath(name); }

    // What the program showed while `command` ran: when the box came up
    // (ms after the start, -1 if never), its label and whether it has Отмена.
    struct TSeen {
        qint64 boxAfterMs = -1;
        QString label;
        bool cancel = false;
        bool busyBar = false;  // a bar with no end
        int boxPaints = 0;
        int boxColours = -1;  // on screen, 300 ms after it showed
    };
    TSeen WhileRunning(const std::function<void()>& command,
                       const std::function<void(QProgressDialog*)>& onBox = {}) {
        TSeen seen;
        QElapsedTimer clock;
        TPaintCounter boxPaints;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QProgressDialog* box = ProgressBox();
            if (!box || seen.boxAfterMs >= 0) return;
            seen.boxAfterMs = clock.elapsed();
            seen.label = box->labelText();
            auto* cancel = box->findChild<QPushButton*>();
            seen.cancel = cancel && cancel->isVisible();
            seen.busyBar = box->maximum() == 0;
            box->installEventFilter(&boxPaints);
            // What the X server shows of the box a moment later.
            QTimer::singleShot(300, this, [&seen, box = QPointer<QProgressDialog>(box)] {
                if (!box) return;
                // From the screen, as a user sees it: the window manager may
                // cover a window that Qt drew.
                const QRect at = box->geometry();
                const QImage shot =
                    box->screen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
                seen.boxColours = 0;
                QSet<QRgb> colours;
                for (int y = 0; y < shot.height(); y += 2)
                    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
                seen.boxColours = colours.size();
            });
            if (onBox) onBox(box);
        });
        poll.start(10);
        clock.start();
        command();
        seen.boxPaints = boxPaints.paints;
        return seen;
    }

private slots:
    void initTestCase() {
        if (Xdotool().isEmpty()) QSKIP("xdotool is not installed: no click through the X server");
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(w.Create());
    }
    void cleanup() {
        SetWorkPace(std::chrono::milliseconds(0));
        w.Destroy();
        dir.reset();
    }

    // A slow open: the box after half a second, the window painting, and a
    // click on Очистить made meanwhile not carried out afterwards.
    void slowOpenShowsProgressAndDropsAClick() {
        Write(Path("list.txt"), "dog\r\ncat\r\n");
        w.AddWord(QStringLiteral("sky"));
        SetWorkPace(std::chrono::milliseconds(300));
        TPaintCounter counter;
        QProcess xdo;
        const TSeen seen = WhileRunning([&] {
            QTimer::singleShot(100, this, [&] {
                ClickLater(w.window->ClearBtn, xdo);
                w.window->OutputMemo->viewport()->installEventFilter(&counter);
                w.window->OutputMemo->viewport()->update();
            });
            w.Open(Path("list.txt"));
        });
        QVERIFY2(seen.boxAfterMs >= wordtrie::TLongWork::kShowAfter.count(),
                 qPrintable(QString::number(seen.boxAfterMs)));
        QVERIFY(seen.cancel);
        QVERIFY2(seen.boxPaints > 0, "the box did not paint");
        QVERIFY2(seen.boxColours > 2, qPrintable(QString::number(seen.boxColours)));
        QVERIFY2(seen.label.endsWith(QChar(0x2026)), qPrintable(seen.label));
        QVERIFY2(counter.paints > 0, "the view did not paint during the open");
        QVERIFY(xdo.state() == QProcess::NotRunning || xdo.waitForFinished());
        QCOMPARE(xdo.exitCode(), 0);
        QTest::qWait(300);
        QCOMPARE(Shown(*w.window), (QStringList{"cat", "dog"}));
        QCOMPARE(ProgressBox(), nullptr);
        QCOMPARE(w.window->Document().CurrentFile(), Path("list.txt"));
        // The window takes clicks again.
        QVERIFY(QProcess::execute(Xdotool(), {"click", "1"}) == 0);
        QTRY_COMPARE(Shown(*w.window), QStringList{});
    }

    // Отмена on an open leaves the set, the view and the current file as
    // they were; so does a cancel that comes once the load is done.
    void cancelledOpenChangesNothing_data() {
        QTest::addColumn<int>("heldAt");  // the step of the open the click lands in
        QTest::newRow("while reading") << 1;
        QTest::newRow("once loaded") << 3;
    }
    void cancelledOpenChangesNothing() {
        QFETCH(int, heldAt);
        Write(Path("a.txt"), "dog\r\ncat\r\n");
        Write(Path("b.txt"), "owl\r\n\r\nemu\r\n");  // brings the empty word
        w.Open(Path("a.txt"));
        const TTestWindow::TState before = w.State();
        const TWorkGate gate(heldAt);
        QProcess xdo;
        const TSeen seen = WhileRunning([&] { w.Open(Path("b.txt")); },
                                        [&](QProgressDialog* box) {
                                            auto* cancel = box->findChild<QPushButton*>();
                                            QVERIFY(cancel);
                                            // Where the user sees it.
                                            QVERIFY(QTest::qWaitForWindowExposed(box));
                                            QTRY_VERIFY(box->isActiveWindow());
                                            ClickLater(cancel, xdo);
                                        });
        QVERIFY(gate.Reached());
        QVERIFY(seen.boxAfterMs >= 0);
        QVERIFY(xdo.state() == QProcess::NotRunning || xdo.waitForFinished());
        QCOMPARE(w.State(), before);
        QVERIFY(w.dialogs->errors.isEmpty());
        QVERIFY(w.dialogs->messages.isEmpty());
        QVERIFY(!w.window->Document().Trie().Contains(""));
        QVERIFY(!w.window->Document().Trie().Contains("owl"));
        QVERIFY(w.window->Document().Trie().Contains("dog"));
        QCOMPARE(ProgressBox(), nullptr);
        w.window->ClearBtn->click();
        QCOMPARE(Shown(*w.window), QStringList{});
    }

    // After Отмена the same box stays while the work puts back what it
    // changed, with its own label and Отмена off: no box closes and comes
    // back.
    void aCancelledJobKeepsItsBoxWhileItPutsBack() {
        TWorkBox job = Job(true);
        job.undoing = QStringLiteral("Возврат…");
        TLongWork work(w.window.get(), job);
        std::atomic<bool> putBack{false};
        const auto body = [&](TWorkProgress& progress) {
            while (!progress.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            while (!putBack) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            throw TCancelled();
        };
        QProcess xdo;
        QPointer<QProgressDialog> first;
        int boxes = 0;
        TRunEnd end{};
        WhileRunning([&] { end = RunToEnd(work, body); },
                     [&](QProgressDialog* box) {
                         first = box;
                         auto* cancel = box->findChild<QPushButton*>();
                         QVERIFY(cancel);
                         QVERIFY(QTest::qWaitForWindowExposed(box));
                         QTRY_VERIFY(box->isActiveWindow());
                         ClickLater(cancel, xdo);
                         QTRY_COMPARE(box->labelText(), QStringLiteral("Возврат…"));
                         QVERIFY(box->isVisible());
                         QVERIFY(!cancel->isEnabled());
                         for (QWidget* w : QApplication::topLevelWidgets())
                             if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) ++boxes;
                         putBack = true;
                     });
        QVERIFY(xdo.state() == QProcess::NotRunning || xdo.waitForFinished());
        QCOMPARE(end, TRunEnd::Cancelled);
        QCOMPARE(boxes, 1);
        QCOMPARE(ProgressBox(), nullptr);
        // The window has its keys back, with a window manager or without.
        QTRY_VERIFY(w.window->isActiveWindow());
    }

    // A word typed for the window and Enter, or Space, while an open runs
    // land in the box, whose Отмена has the focus: they are dropped, and the
    // open goes on. Once the user goes to Отмена with Tab, Space presses it.
    void enterAndSpaceDuringAnOpenAreDropped_data() {
        QTest::addColumn<QStringList>("keys");  // xdotool's names, typed once the box is up
        QTest::addColumn<bool>("cancels");
        QTest::newRow("a word and Enter") << QStringList{"e", "m", "u", "Return"} << false;
        QTest::newRow("Space") << QStringList{"space"} << false;
        QTest::newRow("keypad Enter") << QStringList{"KP_Enter"} << false;
        QTest::newRow("Tab, then Space") << QStringList{"Tab", "space"} << true;
        QTest::newRow("Tab, then Enter") << QStringList{"Tab", "Return"} << true;
    }
    void enterAndSpaceDuringAnOpenAreDropped() {
        QFETCH(QStringList, keys);
        QFETCH(bool, cancels);
        Write(Path("a.txt"), "dog\r\ncat\r\n");
        Write(Path("b.txt"), "owl\r\n");
        w.Open(Path("a.txt"));
        const TTestWindow::TState before = w.State();
        TWorkGate gate(1);
        QProcess xdo;
        // The keys end with one nothing takes: once it is in, so are they.
        struct TLastKey final : QObject {
            bool seen = false;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::KeyRelease &&
                    static_cast<QKeyEvent*>(event)->key() == Qt::Key_F7)
                    seen = true;
                return false;
            }
        } last;
        WhileRunning([&] { w.Open(Path("b.txt")); },
                     [&](QProgressDialog* box) {
                         // Ahead of the work's own filter, which drops them.
                         qApp->installEventFilter(&last);
                         QTRY_VERIFY(box->isActiveWindow());
                         QStringList args{"key", "--delay", "120"};
                         xdo.start(Xdotool(), args + keys + QStringList{"F7"});
                         QTRY_VERIFY_WITH_TIMEOUT(last.seen, 30000);
                         gate.Release();
                     });
        qApp->removeEventFilter(&last);
        QVERIFY(xdo.state() == QProcess::NotRunning || xdo.waitForFinished());
        QCOMPARE(xdo.exitCode(), 0);
        if (cancels) {
            QCOMPARE(w.State(), before);
        } else {
            QCOMPARE(Shown(*w.window), QStringList{"owl"});
            QCOMPARE(w.window->Document().CurrentFile(), Path("b.txt"));
        }
        QVERIFY(w.dialogs->errors.isEmpty());
        // Nothing typed came out afterwards.
        QCOMPARE(w.window->WrdEdit->text(), QString());
    }

    // The end of the desktop session during an open cancels it and asks
    // about the unsaved words as a close does; «Сохранить» saves the set as
    // it was before the open.
    void aSessionEndDuringAnOpenCancelsItAndAsks_data() {
        QTest::addColumn<int>("answer");  // TSaveAnswer
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QByteArray>("saved");  // a.txt afterwards
        using A = wordtrie::TDialogs::TSaveAnswer;
        QTest::newRow("save") << int(A::Save) << true << QByteArray("cat\r\ndog\r\nemu\r\n");
        QTest::newRow("discard") << int(A::Discard) << true << QByteArray("dog\r\ncat\r\n");
        QTest::newRow("cancel") << int(A::Cancel) << false << QByteArray("dog\r\ncat\r\n");
    }
    void aSessionEndDuringAnOpenCancelsItAndAsks() {
        QFETCH(int, answer);
        QFETCH(bool, ends);
        QFETCH(QByteArray, saved);
        Write(Path("a.txt"), "dog\r\ncat\r\n");
        Write(Path("b.txt"), "owl\r\n");
        w.Open(Path("a.txt"));
        w.window->WrdEdit->setText("emu");
        w.window->AddBtn->click();
        const TTestWindow::TState before = w.State();
        w.dialogs->saveChangesAnswers.push_back(static_cast<TFakeDialogs::Answer>(answer));
        const TWorkGate gate(1);
        std::optional<bool> ended;
        WhileRunning([&] { w.Open(Path("b.txt")); },
                     [&](QProgressDialog*) {
                         // As the session manager's request comes: in the
                         // event loop, during the work.
                         QTimer::singleShot(0, this,
                                            [&] { ended = w.window->MayEndSession(true); });
                     });
        QVERIFY(gate.Reached());
        QVERIFY(ended.has_value());
        QCOMPARE(*ended, ends);
        QCOMPARE(w.dialogs->saveQuestions, 1);
        QCOMPARE(Read(Path("a.txt")), saved);
        QCOMPARE(w.State(), before);
        QCOMPARE(w.window->Document().IsModified(), answer != int(TFakeDialogs::Answer::Save));
        QVERIFY(w.dialogs->errors.isEmpty());
        QCOMPARE(ProgressBox(), nullptr);
        QVERIFY(w.window->isVisible());
    }

    // A screen reader hears what the box is for, and that a cancel left the
    // set as it was: the box and its Отмена are named by its label, and a
    // cancelled open or Найти слова is spoken.
    void aCancelIsHeard_data() {
        QTest::addColumn<bool>("open");
        QTest::newRow("open") << true;
        QTest::newRow("find words") << false;
    }
    void aCancelIsHeard() {
        REQUIRE_ACCESSIBILITY();
        QFETCH(bool, open);
        static QStringList* spoken = nullptr;
        QStringList heard;
        spoken = &heard;
        const auto previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            QAccessibleInterface* iface = event->accessibleInterface();
            if (spoken && event->type() == QAccessible::ObjectShow && iface &&
                iface->role() == QAccessible::Notification)
                *spoken << iface->text(QAccessible::Name);
        });
        const auto restore = qScopeGuard([previous] {
            QAccessible::installUpdateHandler(previous);
            spoken = nullptr;
        });
        Write(Path("a.txt"), "dog\r\ncat\r\n");
        w.Open(Path("a.txt"));
        const TTestWindow::TState before = w.State();
        // Held until Отмена, on a loaded machine too.
        const TWorkGate gate(open ? 1 : 0);
        QString name, buttonDescription;
        const TSeen seen = WhileRunning(
            [&] {
                heard.clear();
                if (open)
                    w.Open(Path("a.txt"));
                else
                    w.window->MainBtn->click();
            },
            [&](QProgressDialog* box) {
                auto* cancel = box->findChild<QPushButton*>();
                QVERIFY(cancel);
                name = QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name);
                buttonDescription =
                    QAccessible::queryAccessibleInterface(cancel)->text(QAccessible::Description);
                // On the button itself: the window manager may still be
                // moving the box.
                QTimer::singleShot(0, cancel,
                                   [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
            });
        QVERIFY(seen.boxAfterMs >= 0);
        QCOMPARE(name, seen.label);
        QCOMPARE(buttonDescription, seen.label);
        QCOMPARE(w.State(), before);
        QCOMPARE(heard, QStringList{QStringLiteral("Отменено, набор слов прежний")});
    }

    // Find words and a save show the box too, Find words with Отмена and a
    // save without, and give what they always gave.
    void longFindWordsAndSaveShowTheBox() {
        Write(Path("list.txt"), "sky\r\ntea\r\nb\r\n");
        w.Open(Path("list.txt"));
        // Each held as it begins until its box is there.
        std::optional<TWorkGate> gate;
        const auto letGo = [&](QProgressDialog*) { gate->Release(); };
        gate.emplace(0);
        TSeen seen = WhileRunning([&] { w.window->MainBtn->click(); }, letGo);
        QVERIFY(gate->Reached());
        QVERIFY(seen.boxAfterMs >= wordtrie::TLongWork::kShowAfter.count());
        QVERIFY(seen.cancel);
        QCOMPARE(seen.label, QStringLiteral("Поиск слов…"));
        QCOMPARE(Shown(*w.window), (QStringList{"b", "sky"}));
        gate.reset();
        gate.emplace(0);
        seen = WhileRunning([&] { w.window->SaveBtn->click(); }, letGo);
        QVERIFY(gate->Reached());
        QVERIFY(seen.boxAfterMs >= wordtrie::TLongWork::kShowAfter.count());
        QVERIFY(!seen.cancel);
        QCOMPARE(seen.label, QStringLiteral("Сохранение файла…"));
        QVERIFY2(!seen.busyBar, "the save's bar does not follow the bytes written");
        QCOMPARE(Read(Path("list.txt")), QByteArray("b\r\nsky\r\n"));
        QCOMPARE(ProgressBox(), nullptr);
    }

    // Quick commands show no box.
    void quickOpenShowsNoBox() {
        Write(Path("list.txt"), "dog\r\n");
        const TSeen seen = WhileRunning([&] { w.Open(Path("list.txt")); });
        QCOMPARE(seen.boxAfterMs, -1);
        QCOMPARE(Shown(*w.window), QStringList{"dog"});
    }

    // A handler that throws while the work runs (each allocates: the box,
    // its label, the view's layout) ends neither the program nor the work
    // unseen: the work stops, cancelled where it may be, Run throws once it
    // has ended, the box is gone, and the window goes on.
    void anErrorInTheWindowEndsTheWorkFirst_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("withBox");
        QTest::newRow("before the box") << true << false;
        QTest::newRow("with the box") << true << true;
        QTest::newRow("with the box, no Отмена") << false << true;
    }
    void anErrorInTheWindowEndsTheWorkFirst() {
        QFETCH(bool, cancel);
        QFETCH(bool, withBox);
        // Held at its first step until Отмена, or, without one, until the
        // error is thrown.
        std::atomic<bool> thrown{false};
        std::optional<TWorkGate> gate(std::in_place, 1, [&] { return !cancel && thrown; });
        TWorkSeen seen;
        TLongWork work(w.window.get(), Job(cancel));
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!(withBox ? ProgressBox() != nullptr : gate->Reached())) return;
            poll.stop();
            thrown = true;
            throw std::bad_alloc();
        });
        poll.start(10);
        QCOMPARE(RunToEnd(work, PacedWork(seen, 5)), TRunEnd::OutOfMemory);
        QVERIFY(thrown);
        gate.reset();
        QVERIFY(seen.ended);
        QCOMPARE(seen.cancelled.load(), cancel);
        QCOMPARE(seen.steps == 5, !cancel);
        QVERIFY(!work.CloseWanted());
        QCOMPARE(w.window->findChild<QProgressDialog*>(), nullptr);
        // Input reaches the window again, and long work shows its box again.
        w.AddWord(QStringLiteral("sky"));
        ClickThroughWindow(w.window->ClearBtn);
        QCOMPARE(Shown(*w.window), QStringList{});
        TWorkSeen again;
        TWorkGate held(1);  // until its box is there
        const TSeen shown = WhileRunning(
            [&] {
                TLongWork next(w.window.get(), Job(true));
                QCOMPARE(RunToEnd(next, PacedWork(again, 2)), TRunEnd::Returned);
            },
            [&](QProgressDialog*) { held.Release(); });
        QVERIFY2(shown.boxAfterMs >= TLongWork::kShowAfter.count(),
                 qPrintable(QString::number(shown.boxAfterMs)));
    }

    // The same during an open: the error box says so, and the set, the view
    // and the file opened last are as before.
    void anErrorInTheWindowDuringAnOpenIsShown() {
        Write(Path("a.txt"), "dog\r\ncat\r\n");
        Write(Path("b.txt"), "owl\r\nemu\r\n");
        w.Open(Path("a.txt"));
        const TTestWindow::TState before = w.State();
        const TWorkGate gate(1);  // the open read, held until the error cancels it
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!ProgressBox()) return;
            poll.stop();
            throw std::bad_alloc();
        });
        poll.start(10);
        w.Open(Path("b.txt"));
        QVERIFY(gate.Reached());
        QCOMPARE(w.dialogs->errors, QStringList{"Out of memory."});
        QCOMPARE(w.State(), before);
        QCOMPARE(w.window->findChild<QProgressDialog*>(), nullptr);
    }

    // Past the work's last check Отмена is off, and a click that comes
    // anyway, by the mouse or racing the button's disabling, changes
    // nothing: the box stays and the work ends as it would.
    void aCancelPastTheLastCheckIsRefused_data() {
        QTest::addColumn<int>("settleAt");      // the step
        QTest::addColumn<int>("clickAfterMs");  // after the box shows
        QTest::newRow("settled before the box") << 0 << 300;
        QTest::newRow("settled while the box shows") << 2 << 700;
    }
    void aCancelPastTheLastCheckIsRefused() {
        QFETCH(int, settleAt);
        QFETCH(int, clickAfterMs);
        SetWorkPace(std::chrono::milliseconds(300));
        TWorkSeen seen;
        TLongWork work(w.window.get(), Job(true));
        QProcess xdo;
        bool enabledAtClick = true, checked = false, shownAfterClicks = false;
        const QObject scope;  // the timers left end with the test
        const TSeen shown = WhileRunning(
            [&] { QCOMPARE(RunToEnd(work, PacedWork(seen, 8, settleAt)), TRunEnd::Returned); },
            [&](QProgressDialog* box) {
                QTimer::singleShot(clickAfterMs, &scope, [&, box = QPointer<QProgressDialog>(box)] {
                    auto* cancel = box ? box->findChild<QPushButton*>() : nullptr;
                    if (!cancel) return;
                    enabledAtClick = cancel->isEnabled();
                    ClickLater(cancel, xdo);
                    emit box->canceled();  // a click taken before the button went off
                    QTimer::singleShot(300, &scope, [&, box] {
                        checked = true;
                        shownAfterClicks = box && box->isVisible();
                    });
                });
            });
        QVERIFY(shown.boxAfterMs >= 0);
        QVERIFY(shown.cancel);
        QVERIFY(!enabledAtClick);
        QVERIFY2(checked, "the work ended before the box was looked at");
        QVERIFY(shownAfterClicks);
        QCOMPARE(seen.steps.load(), 8);
        QVERIFY(!seen.cancelled);
        QVERIFY(xdo.state() == QProcess::NotRunning || xdo.waitForFinished());
        QCOMPARE(xdo.exitCode(), 0);
    }

    // Escape in the box is Отмена where the job has it, and nothing where it
    // has none.
    void escapeIsOtmenaWhereTheJobHasIt_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("with Отмена") << true;
        QTest::newRow("without") << false;
    }
    void escapeIsOtmenaWhereTheJobHasIt() {
        QFETCH(bool, cancel);
        TWorkGate gate(1);  // until Отмена, or until the key has been looked at
        TWorkSeen seen;
        TLongWork work(w.window.get(), Job(cancel));
        bool boxActive = false, shownAfterKey = false;
        int keyExit = -1;
        TRunEnd end{};
        TKeySeen escape(Qt::Key_Escape);
        QTimer poll;
        WhileRunning([&] { end = RunToEnd(work, PacedWork(seen, 6)); },
                     [&](QProgressDialog* box) {
                         connect(&poll, &QTimer::timeout, this,
                                 [&, box = QPointer<QProgressDialog>(box)] {
                                     if (!box) return poll.stop();
                                     // Escape through the X server once the
                                     // box has the keys.
                                     if (keyExit < 0) {
                                         if (!box->isActiveWindow()) return;
                                         boxActive = true;
                                         // Seen before the work's own filter.
                                         qApp->installEventFilter(&escape);
                                         keyExit = QProcess::execute(Xdotool(), {"key", "Escape"});
                                         return;
                                     }
                                     if (!escape.seen) return;
                                     poll.stop();
                                     shownAfterKey = box->isVisible();
                                     gate.Release();
                                 });
                         poll.start(10);
                     });
        QVERIFY2(boxActive, "the box did not have the keys");
        QCOMPARE(keyExit, 0);
        if (!cancel) {
            QVERIFY(escape.seen);
            QVERIFY(shownAfterKey);
        }
        QCOMPARE(end, cancel ? TRunEnd::Cancelled : TRunEnd::Returned);
        QCOMPARE(seen.cancelled.load(), cancel);
        QVERIFY(!work.CloseWanted());
    }

    // A click on the close button of the window during the work is refused
    // then but remembered, and cancels a job that has Отмена; on the box's
    // own close button it is only Отмена.
    void aCloseDuringTheWorkIsRemembered_data() {
        QTest::addColumn<bool>("onBox");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("withBox");
        QTest::newRow("window, before the box") << false << true << false;
        QTest::newRow("window, with the box") << false << true << true;
        QTest::newRow("window, with the box, no Отмена") << false << false << true;
        QTest::newRow("box") << true << true << true;
        QTest::newRow("box, no Отмена") << true << false << true;
    }
    void aCloseDuringTheWorkIsRemembered() {
        QFETCH(bool, onBox);
        QFETCH(bool, cancel);
        QFETCH(bool, withBox);
        if (!qEnvironmentVariableIsSet("WORDTRIE_TEST_WM"))
            QSKIP("no window manager draws close buttons: run under with_wm.sh");
        QTRY_VERIFY_WITH_TIMEOUT(!CloseButtonOf(w.window.get()).isNull(), 20000);
        // The work waits for the close, however long the window manager
        // takes to frame a new box.
        TWorkGate gate(1);
        // The close the test makes, of the window or the box: no other.
        QPointer<QWidget> target;
        struct TCloseSeen final : QObject {
            TWorkGate& gate;
            QPointer<QWidget>& target;
            TCloseSeen(TWorkGate& gate, QPointer<QWidget>& target) : gate(gate), target(target) {}
            bool eventFilter(QObject* watched, QEvent* event) override {
                // Once the work's own filter has taken it too.
                if (event->type() == QEvent::Close && target &&
                    (watched == target || watched == target->windowHandle()))
                    QTimer::singleShot(0, this, [this] { gate.Release(); });
                return false;
            }
        } closeSeen(gate, target);
        qApp->installEventFilter(&closeSeen);
        TWorkSeen seen;
        TLongWork work(w.window.get(), Job(cancel));
        QProcess xdo;
        bool clicked = false;
        // Once the window manager has framed the target: a new box takes it
        // a moment.
        QTimer click;
        connect(&click, &QTimer::timeout, this, [&] {
            const QPoint at = target ? CloseButtonOf(target) : QPoint();
            if (at.isNull() || clicked) return;
            clicked = true;
            xdo.start(Xdotool(), {"mousemove", QString::number(at.x()), QString::number(at.y()),
                                  "click", "1"});
        });
        TRunEnd end{};
        const QObject scope;  // the timers left end with the test
        if (!withBox) {
            target = w.window.get();
            QTimer::singleShot(0, &scope, [&] {
                qApp->removeEventFilter(&closeSeen);
                qApp->installEventFilter(&closeSeen);
                click.start(20);
            });
        }
        const TSeen shown =
            WhileRunning([&] { end = RunToEnd(work, PacedWork(seen, 8)); },
                         [&](QProgressDialog* box) {
                             if (!withBox) return;
                             target = onBox ? static_cast<QWidget*>(box) : w.window.get();
                             // Ahead of the work's own filter, which takes the close.
                             qApp->removeEventFilter(&closeSeen);
                             qApp->installEventFilter(&closeSeen);
                             click.start(20);
                         });
        qApp->removeEventFilter(&closeSeen);
        click.stop();
        QVERIFY2(clicked, "the window manager did not frame the window in time");
        QVERIFY(xdo.state() == QProcess::NotRunning || xdo.waitForFinished());
        QCOMPARE(xdo.exitCode(), 0);
        if (withBox) QVERIFY(shown.boxAfterMs >= 0);
        QCOMPARE(work.CloseWanted(), !onBox);
        QCOMPARE(end, cancel ? TRunEnd::Cancelled : TRunEnd::Returned);
        QCOMPARE(seen.cancelled.load(), cancel);
        QCOMPARE(seen.steps == 8, !cancel);
        QVERIFY(w.window->isVisible());
    }

    // Qt asks for a quit by closing the windows; during the work it is
    // refused but remembered, and cancels a job that has Отмена. An exit,
    // which ends every event loop at once, counts as a quit too.
    void aQuitDuringTheWorkIsRemembered_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("withBox");  // the quit comes once the box is there
        QTest::addColumn<bool>("exit");
        QTest::newRow("before the box") << true << false << false;
        QTest::newRow("with the box") << true << true << false;
        QTest::newRow("with the box, no Отмена") << false << true << false;
        QTest::newRow("exit") << true << true << true;
        QTest::newRow("exit, no Отмена") << false << true << true;
    }
    void aQuitDuringTheWorkIsRemembered() {
        QFETCH(bool, cancel);
        QFETCH(bool, withBox);
        QFETCH(bool, exit);
        // Held at its first step until Отмена, or, without one, until the
        // quit is remembered: an exit ends the work's loop and then waits for
        // the work, which lets itself go.
        std::optional<TLongWork> work;
        TWorkGate gate(1, [&] { return work && work->CloseWanted(); });
        TWorkSeen seen;
        work.emplace(w.window.get(), Job(cancel));
        TRunEnd end{};
        bool ran = false, quitting = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!quitting) {
                if (!(withBox ? ProgressBox() != nullptr : gate.Reached())) return;
                quitting = true;
                return exit ? QCoreApplication::exit(0) : QCoreApplication::quit();
            }
            if (cancel || !work->CloseWanted()) return;
            poll.stop();
            gate.Release();
        });
        const QObject scope;  // the timer left ends with the test
        // quit() does nothing without the program's own loop.
        QTimer::singleShot(0, &scope, [&] {
            poll.start(10);
            end = RunToEnd(*work, PacedWork(seen, 5));
            poll.stop();
            ran = true;
            QCoreApplication::exit(0);
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(ran);
        QVERIFY(quitting);
        QVERIFY(work->CloseWanted());
        QCOMPARE(end, cancel ? TRunEnd::Cancelled : TRunEnd::Returned);
        QCOMPARE(seen.cancelled.load(), cancel);
        QCOMPARE(seen.steps == 5, !cancel);
        QVERIFY(w.window->isVisible());
        QCOMPARE(w.window->findChild<QProgressDialog*>(), nullptr);
    }

    // Qt paints big areas on its thread pool and waits for the pool's
    // threads: once long work has run, painting needs no thread that a full
    // address space could keep from starting.
    void paintingStartsNoThreadOnceLongWorkRan() {
#ifdef WORDTRIE_ASAN
        QSKIP("AddressSanitizer maps far more address space than the limit leaves");
#endif
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {kPaintChild});
        const bool ended = child.waitForFinished(60000);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        QVERIFY2(ended, "the painting hung: Qt waits for a pool thread that could not start");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        if (child.exitCode() == 125) QSKIP("RLIMIT_AS cannot be lowered here");
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], kPaintChild) == 0) return PaintUnderLimit();
    app.setAttribute(Qt::AA_Use96Dpi, true);
    LongWorkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LongWorkTest.moc"
