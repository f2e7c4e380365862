#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

#include "WorkProgress.h"

class QProgressDialog;
class QWidget;

namespace wordtrie {

// Runs work on a thread of its own while the window goes on painting. After
// half a second a modal progress box shows how far the work got. Input aimed
// at the program meanwhile is dropped, not kept for afterwards, and the
// window cannot be closed.
class TLongWork final : public QObject {
public:
    TLongWork(QWidget* window, TLongJob job);
    ~TLongWork() override;

    // Returns once `work` is done, rethrowing what it threw; TCancelled when
    // the user cancelled it. `work` must touch nothing the window shows.
    void Run(const std::function<void(TWorkProgress&)>& work);

    static constexpr std::chrono::milliseconds kShowAfter{500};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InBox(QObject* object) const;
    // Makes and shows the box, once the work has run for a while.
    void ShowBox();
    void Update();

    QWidget* window_;
    TLongJob job_;
    TWorkProgress progress_;
    std::unique_ptr<QProgressDialog> box_;  // over window_ while the work runs
};

}  // namespace wordtrie
