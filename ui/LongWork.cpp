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

QVector<int> Ends(const QVector<TLongJob::TStep>& steps) {
    QVector<int> ends;
    for (const TLongJob::TStep& step : steps) ends << step.end;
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

TLongWork::TLongWork(QWidget* window, TLongJob job)
    : window_(window), job_(std::move(job)), progress_(Ends(job_.steps)) {}

TLongWork::~TLongWork() = default;

bool TLongWork::InBox(QObject* object) const {
    if (!box_) return false;
    if (object == box_->windowHandle()) return true;
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && (widget == box_.get() || box_->isAncestorOf(widget));
}

bool TLongWork::eventFilter(QObject* watched, QEvent* event) {
    // Only the box's own Отмена, by mouse or key, gets through.
    if (IsInput(event->type())) return !(job_.cancel == TLongJob::TCancel::Yes && InBox(watched));
    if (event->type() == QEvent::Close &&
        (job_.cancel == TLongJob::TCancel::No || !InBox(watched))) {
        event->ignore();
        return true;
    }
    return false;
}

void TLongWork::Update() {
    if (!box_ || progress_.Cancelled()) return;
    const int step = progress_.Step();
    if (box_->labelText() != job_.steps[step].label) box_->setLabelText(job_.steps[step].label);
    box_->setValue(std::max(progress_.Value(), box_->value()));
}

void TLongWork::ShowBox() {
    box_ = std::make_unique<QProgressDialog>(window_);  // over the window
    box_->setObjectName(QStringLiteral("ProgressBox"));
    box_->setWindowTitle(QApplication::applicationName());
    box_->setWindowModality(Qt::ApplicationModal);
    box_->setLabelText(job_.steps.value(0).label);
    box_->setAutoClose(false);
    box_->setAutoReset(false);
    if (job_.cancel == TLongJob::TCancel::Yes) {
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
            progress_.Begin();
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
