#include "LongWork.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "Dialogs.h"

namespace wordtrie {

namespace {

// Threads kept for Qt's painting: fills gain little from more.
constexpr int kPaintingThreads = 4;

QVector<int> Ends(const QVector<TWorkBox::TStep>& steps) {
    QVector<int> ends;
    for (const TWorkBox::TStep& step : steps) ends << step.end;
    return ends;
}

bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::ToolTip:
            return true;
        default:
            return false;
    }
}

bool IsPopup(Qt::WindowType type) {
    return type == Qt::Popup || type == Qt::ToolTip;
}

// A window of the program a user closes: a top-level widget or its QWindow,
// and no popup, which closes by itself.
enum class TCloseTarget { Window, Popup, Other };
TCloseTarget CloseTargetOf(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        if (!widget->isWindow()) return TCloseTarget::Other;
        return IsPopup(widget->windowType()) ? TCloseTarget::Popup : TCloseTarget::Window;
    }
    if (auto* window = qobject_cast<QWindow*>(object))
        return IsPopup(window->type()) ? TCloseTarget::Popup : TCloseTarget::Window;
    return TCloseTarget::Other;
}

bool IsCancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

TLongWork::TLongWork(QWidget* window, TWorkBox job)
    : window_(window), job_(std::move(job)), progress_(Ends(job_.steps)) {}

TLongWork::~TLongWork() = default;

void TLongWork::KeepPaintingThreads() {
    static bool kept = false;
    QThreadPool* pool = QThreadPool::globalInstance();
    if (kept || !pool) return;
    // With as many threads as it may use, each waiting for work and never
    // expiring, the pool has no thread to start again.
    const int count = std::min(pool->maxThreadCount(), kPaintingThreads);
    pool->setMaxThreadCount(count);
    pool->setExpiryTimeout(-1);
    // Each waits for the others, so that each takes a thread of its own.
    const auto started = std::make_shared<QSemaphore>(), go = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i)
        pool->start([started, go] {
            started->release();
            go->acquire();
        });
    // A thread that cannot start never comes: then as many as did.
    started->tryAcquire(count, 2000);
    go->release(count);
    kept = true;
}

bool TLongWork::InBox(QObject* object) const {
    if (!box_) return false;
    if (object == box_->windowHandle()) return true;
    // The box's widgets and its Escape shortcut.
    for (; object; object = object->parent())
        if (object == box_.get()) return true;
    return false;
}

template <typename Handler>
void TLongWork::Guarded(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        Fail(std::current_exception());
    }
}

void TLongWork::Fail(std::exception_ptr error) {
    if (!windowError_) windowError_ = std::move(error);
    if (loop_) loop_->quit();
}

bool TLongWork::eventFilter(QObject* watched, QEvent* event) {
    try {
        return Filter(watched, event);
    } catch (...) {
        Fail(std::current_exception());
        return true;
    }
}

bool TLongWork::Filter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Qt asks for a quit by closing every window: it stops at the first that
    // refuses, and the quit is dropped. Taken here, before any window closes.
    if (type == QEvent::Quit) {
        event->ignore();
        WantClose();
        return true;
    }
    // Only the box's own Отмена, by mouse or key, gets through.
    if (IsInput(type)) {
        if (!InBox(watched) || job_.cancel == TWorkBox::TCancel::No) return true;
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease ||
            type == QEvent::ShortcutOverride)
            return !TakesKey(type, *static_cast<QKeyEvent*>(event));
        return false;
    }
    if (type == QEvent::Close) {
        if (InBox(watched)) {
            event->ignore();
            Cancel();
            return true;
        }
        switch (CloseTargetOf(watched)) {
            case TCloseTarget::Popup:
                return false;
            case TCloseTarget::Window:
                event->ignore();
                WantClose();
                return true;
            case TCloseTarget::Other:
                event->ignore();
                return true;
        }
    }
    // The box is not modal, so that a close of the window reaches the filter;
    // the keys belong to the box all the same.
    if (type == QEvent::WindowActivate && box_ && box_->isVisible() && !InBox(watched) &&
        CloseTargetOf(watched) == TCloseTarget::Window)
        box_->activateWindow();
    return false;
}

bool TLongWork::TakesKey(QEvent::Type type, const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Escape:
            if (type != QEvent::KeyPress) return true;
            Cancel();
            return false;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // The user goes to Отмена on purpose: then Space and Enter press it.
            if (type == QEvent::KeyPress) cancelChosen_ = true;
            return true;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Typed for the window before the box came up, they would
            // cancel the work unasked.
            return cancelChosen_;
        default:
            return true;
    }
}

void TLongWork::Finish() {
    Cancel();
    if (!ended_ && loop_) {
        QEventLoop wait;
        finishing_ = &wait;
        wait.exec();
        finishing_ = nullptr;
    }
    qApp->removeEventFilter(this);
    if (std::exchange(box_, nullptr)) GiveBack(window_);
}

void TLongWork::Cancel() {
    if (job_.cancel == TWorkBox::TCancel::No) return;
    // Past the work's last check Отмена can change nothing: it stays, off.
    if (!progress_.Cancel()) return DisableCancel();
    // The box stays while the work puts back what it changed: one box from
    // the start to the end.
    DisableCancel();
    if (box_ && !job_.undoing.isEmpty()) {
        box_->setLabelText(job_.undoing);
        TellLabel();
    }
}

void TLongWork::WantClose() {
    closeWanted_ = true;
    Cancel();
}

void TLongWork::DisableCancel() {
    if (cancelButton_) cancelButton_->setEnabled(false);
}

void TLongWork::Update() {
    if (!box_ || progress_.Cancelled()) return;
    if (progress_.Settled()) DisableCancel();
    const int step = progress_.Step();
    if (box_->labelText() != job_.steps[step].label) {
        box_->setLabelText(job_.steps[step].label);
        TellLabel();
    }
    box_->setValue(std::max(progress_.Value(), box_->value()));
}

void TLongWork::TellLabel() {
    // A screen reader names the box and its button by what the work does:
    // «Чтение файла…», not only "dialog" and a percentage.
    const QString label = box_->labelText();
    box_->setAccessibleName(label);
    if (cancelButton_) cancelButton_->setAccessibleDescription(label);
}

void TLongWork::ShowBox() {
    box_ = std::make_unique<QProgressDialog>(window_);  // over the window
    box_->setObjectName(QStringLiteral("ProgressBox"));
    box_->setWindowTitle(QApplication::applicationName());
    // Not modal: Qt drops a close of a window under a modal box unseen, and
    // the filter drops the input anyway.
    box_->setWindowModality(Qt::NonModal);
    box_->setLabelText(job_.steps.value(0).label);
    box_->setAutoClose(false);
    box_->setAutoReset(false);
    if (job_.cancel == TWorkBox::TCancel::Yes) {
        // The button the box has: another in its place would add a second
        // Escape shortcut, and two make Escape do nothing.
        box_->setCancelButtonText(QStringLiteral("Отмена"));
        cancelButton_ = box_->findChild<QPushButton*>();
        // Qt's own answer hides the box at once, also for a cancel that is
        // refused.
        QObject::disconnect(box_.get(), SIGNAL(canceled()), box_.get(), SLOT(cancel()));
        connect(box_.get(), &QProgressDialog::canceled, this,
                [this] { Guarded([this] { Cancel(); }); });
    } else {
        box_->setCancelButton(nullptr);
    }
    box_->setRange(0, TWorkProgress::kScale);
    // Shown by the clock here, never by Qt's guess of how long it will take.
    box_->setMinimumDuration(std::numeric_limits<int>::max());
    box_->setValue(0);
    Update();
    if (progress_.Cancelled()) {
        DisableCancel();
        if (!job_.undoing.isEmpty()) box_->setLabelText(job_.undoing);
    }
    TellLabel();
    box_->show();
    box_->activateWindow();  // its keys: Escape
}

void TLongWork::Run(const std::function<void(TWorkProgress&)>& work) {
    KeepPaintingThreads();
    QEventLoop loop;
    loop_ = &loop;
    windowError_ = nullptr;
    // Most work ends before the box is due: it is made only then.
    QTimer showBox;
    showBox.setSingleShot(true);
    showBox.setTimerType(Qt::PreciseTimer);  // a coarse one may come early
    connect(&showBox, &QTimer::timeout, this, [this] { Guarded([this] { ShowBox(); }); });
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [this] { Guarded([this] { Update(); }); });

    qApp->installEventFilter(this);
    std::exception_ptr workError;
    std::atomic<bool> ended{false};
    ended_ = false;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                progress_.Begin();
                work(progress_);
            } catch (...) {
                workError = std::current_exception();
            }
            ended = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    ended_ = true;
                    if (loop_) loop_->quit();
                    if (finishing_) finishing_->quit();
                },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        Fail(std::make_exception_ptr(std::bad_alloc()));  // no room for its stack
    } catch (...) {
        Fail(std::current_exception());
    }
    if (worker.joinable()) {
        showBox.start(kShowAfter);
        poll.start(50);
        try {
            loop.exec();
        } catch (...) {
            // A handler's error that Qt let through its own frames.
            Fail(std::current_exception());
        }
        // Whatever ended the loop, the work ends before anything it uses
        // goes: an error, or QCoreApplication::exit, which ends every loop.
        if (!ended) {
            if (!windowError_) closeWanted_ = true;
            if (job_.cancel == TWorkBox::TCancel::Yes) progress_.Cancel();
        }
        worker.join();
    }
    poll.stop();
    showBox.stop();
    qApp->removeEventFilter(this);
    if (std::exchange(box_, nullptr)) GiveBack(window_);
    loop_ = nullptr;
    // The work's own error tells most, unless it only stopped for the
    // window's.
    if (windowError_ && (!workError || IsCancelled(workError)))
        std::rethrow_exception(windowError_);
    if (workError) std::rethrow_exception(workError);
}

}  // namespace wordtrie
