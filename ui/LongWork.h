#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "WorkProgress.h"

class QEventLoop;
class QKeyEvent;
class QProgressDialog;
class QPushButton;
class QWidget;

namespace wordtrie {

// Long work as its box shows it: each step's label and where it ends on the
// bar, whether the user may cancel it, and the label while a cancelled work
// puts back what it changed.
struct TWorkBox {
    struct TStep {
        QString label;
        int end;  // of TWorkProgress::kScale
    };
    using TCancel = TLongJob::TCancel;

    QVector<TStep> steps;
    TCancel cancel = TCancel::No;
    QString undoing = {};
};

// Runs work on a thread of its own while the window goes on painting. After
// half a second a progress box over the window shows how far the work got.
// Input aimed at the program meanwhile is dropped, not kept for afterwards.
// A close of the window or a quit is refused while the work runs, but
// remembered for the caller: a job that may be cancelled is cancelled for it.
class TLongWork final : public QObject {
public:
    TLongWork(QWidget* window, TWorkBox job);
    ~TLongWork() override;

    // Returns once `work` is done, rethrowing what it threw; TCancelled when
    // it was cancelled. An error in the window meanwhile (a handler run while
    // the work goes on threw) stops the work, cancelled where the job may be,
    // and comes out of here once the work has ended. `work` must touch
    // nothing the window shows.
    void Run(const std::function<void(TWorkProgress&)>& work);

    // The user closed the window or quit the program during the work.
    bool CloseWanted() const { return closeWanted_; }

    // For the end of the desktop session while Run runs: cancels the work
    // where the job may be, waits for it to end, and then lets input through
    // again, for a question; Run returns once the caller is done.
    void Finish();

    // Qt splits big fills over its global thread pool and waits for them; a
    // pool thread that cannot start (no address space left for its stack)
    // hangs the painting for good. Starts the pool's threads while there is
    // room and keeps them. Run calls it; the window may call it earlier.
    static void KeepPaintingThreads();

    static constexpr std::chrono::milliseconds kShowAfter{500};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InBox(QObject* object) const;
    bool Filter(QObject* watched, QEvent* event);
    // Makes and shows the box, once the work has run for a while.
    void ShowBox();
    // The box's label, to a screen reader.
    void TellLabel();
    void Update();
    // Whether a key for the box reaches it: Escape cancels, and Space and
    // Enter press Отмена only once the user has gone to it with Tab.
    bool TakesKey(QEvent::Type type, const QKeyEvent& key);
    // Отмена, by the button, Escape or the box's close: refused once the
    // work has settled.
    void Cancel();
    void WantClose();
    void DisableCancel();
    // Runs a handler of this object: what it throws ends the loop, for Run.
    template <typename Handler>
    void Guarded(Handler&& handler);
    void Fail(std::exception_ptr error);

    QWidget* window_;
    TWorkBox job_;
    TWorkProgress progress_;
    std::unique_ptr<QProgressDialog> box_;  // over window_ while the work runs
    QPointer<QPushButton> cancelButton_;    // the box's, when the job has one
    QEventLoop* loop_ = nullptr;            // while Run runs
    QEventLoop* finishing_ = nullptr;       // while Finish waits
    bool ended_ = false;                    // the work is over
    std::exception_ptr windowError_;        // the first error in the window
    std::atomic<bool> closeWanted_{false};  // read by tests from the working thread too
    bool cancelChosen_ = false;             // the user went to Отмена with Tab
};

}  // namespace wordtrie
