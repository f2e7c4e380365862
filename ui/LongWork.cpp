#include "LongWork.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <limits>
#include <thread>

namespace wordtrie {

namespace {

std::atomic<long long> paceMs{0};

}  // namespace

void TWorkProgress::SetPaceForTests(std::chrono::milliseconds perReport) {
    paceMs = perReport.count();
}

void TWorkProgress::Next() {
    within_ = 0;
    step_ = std::min(step_.load() + 1, static_cast<int>(ends_.size()) - 1);
    if (paceMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs.load()));
}

bool TWorkProgress::Report(std::size_t done, std::size_t total) {
    within_ = total == 0 ? 0 : static_cast<int>(std::min(done, total) * kScale / total);
    return !cancelled_;
}

int TWorkProgress::Value() const {
    const int step = step_;
    const int begin = step == 0 ? 0 : ends_[step - 1];
    return begin + (ends_[step] - begin) * within_ / kScale;
}

namespace {

QVector<int> Ends(const QVector<TLongWork::TStep>& steps) {
    QVector<int> ends;
    for (const TLongWork::TStep& step : steps) ends << step.end;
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
            return true;
        default:
            return false;
    }
}

}  // namespace

TLongWork::TLongWork(QWidget* window, QVector<TStep> steps, TCancel cancel)
    : window_(window), steps_(std::move(steps)), cancel_(cancel), progress_(Ends(steps_)) {}

TLongWork::~TLongWork() = default;

bool TLongWork::InBox(QObject* object) const {
    if (!box_) return false;
    if (object == box_->windowHandle()) return true;
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && (widget == box_.get() || box_->isAncestorOf(widget));
}

bool TLongWork::eventFilter(QObject* watched, QEvent* event) {
    // Only the box's own Отмена, by mouse or key, gets through.
    if (IsInput(event->type())) return !(cancel_ == TCancel::Yes && InBox(watched));
    if (event->type() == QEvent::Close && (cancel_ == TCancel::No || !InBox(watched))) {
        event->ignore();
        return true;
    }
    return false;
}

void TLongWork::Update() {
    if (!box_ || progress_.Cancelled()) return;
    const int step = progress_.Step();
    if (box_->labelText() != steps_[step].label) box_->setLabelText(steps_[step].label);
    box_->setValue(std::max(progress_.Value(), box_->value()));
}

void TLongWork::ShowBox() {
    box_ = std::make_unique<QProgressDialog>(window_);  // over the window
    box_->setObjectName(QStringLiteral("ProgressBox"));
    box_->setWindowTitle(QApplication::applicationName());
    box_->setWindowModality(Qt::ApplicationModal);
    box_->setLabelText(steps_.value(0).label);
    box_->setAutoClose(false);
    box_->setAutoReset(false);
    if (cancel_ == TCancel::Yes) {
        box_->setCancelButtonText(QStringLiteral("Отмена"));
        connect(box_.get(), &QProgressDialog::canceled, this, [this] { progress_.Cancel(); });
    } else {
        box_->setCancelButton(nullptr);
    }
    box_->setRange(0, TWorkProgress::kScale);
    // Shown by the clock here, never by Qt's guess of how long it will take.
    box_->setMinimumDuration(std::numeric_limits<int>::max());
    box_->setValue(0);
    Update();
    box_->show();
}

void TLongWork::Run(const std::function<void(TWorkProgress&)>& work) {
    // Most work ends before the box is due: it is made only then.
    QTimer showBox;
    showBox.setSingleShot(true);
    showBox.setTimerType(Qt::PreciseTimer);  // a coarse one may come early
    connect(&showBox, &QTimer::timeout, this, [this] {
        if (!progress_.Cancelled()) ShowBox();
    });
    showBox.start(kShowAfter);

    qApp->installEventFilter(this);
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [this] { Update(); });
    poll.start(50);
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            if (paceMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs.load()));
            work(progress_);
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    poll.stop();
    showBox.stop();
    qApp->removeEventFilter(this);
    box_.reset();
    if (error) std::rethrow_exception(error);
}

}  // namespace wordtrie
