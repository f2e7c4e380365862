#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "TProgress.h"

class QProgressDialog;
class QWidget;

namespace wordtrie {

// How far long work got, told by the thread doing it and read by the window.
// The work runs in steps, each with its own share of the bar.
class TWorkProgress final : public TProgress {
public:
    // `ends`: where each step ends on a bar of kScale.
    static constexpr int kScale = 1000;
    explicit TWorkProgress(QVector<int> ends) : ends_(std::move(ends)) {}

    // The next step begins.
    void Next();
    // Within the current step.
    bool Report(std::size_t done, std::size_t total) override;

    int Step() const { return step_.load(); }
    int Value() const;
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_.load(); }

    // Lets tests make work long: the start of the work and each step then
    // take this long more.
    static void SetPaceForTests(std::chrono::milliseconds perReport);

private:
    QVector<int> ends_;
    std::atomic<int> step_{0};
    std::atomic<int> within_{0};  // of kScale
    std::atomic<bool> cancelled_{false};
};

// Runs work on a thread of its own while the window goes on painting. After
// half a second a modal progress box shows how far the work got. Input aimed
// at the program meanwhile is dropped, not kept for afterwards, and the
// window cannot be closed.
class TLongWork final : public QObject {
public:
    struct TStep {
        QString label;
        int end;  // of TWorkProgress::kScale
    };
    enum class TCancel { No, Yes };

    TLongWork(QWidget* window, QVector<TStep> steps, TCancel cancel);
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
    QVector<TStep> steps_;
    TCancel cancel_;
    TWorkProgress progress_;
    std::unique_ptr<QProgressDialog> box_;  // over window_ while the work runs
};

}  // namespace wordtrie
