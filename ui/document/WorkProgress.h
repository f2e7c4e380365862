#pragma once

#include <QVector>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

#include "Outcome.h"
#include "TProgress.h"

namespace wordtrie {

// How far long work got, told by the thread doing it and read by the window.
// The work runs in steps, each with its own share of the bar.
class TWorkProgress final : public TProgress {
public:
    // `ends`: where each step ends on a bar of kScale.
    static constexpr int kScale = 1000;
    explicit TWorkProgress(QVector<int> ends) : ends_(std::move(ends)) {}

    // The work begins, on the thread that does it.
    void Begin();
    // The next step begins.
    void Next();
    // Within the current step.
    bool Report(std::size_t done, std::size_t total) override;

    int Step() const { return step_.load(); }
    int Value() const;
    // The user asks the work to stop. False once it can no longer stop.
    bool Cancel();
    bool Cancelled() const { return state_.load() == TState::Cancelled; }
    // On the thread doing the work, at its last check: from here it goes to
    // its end, and a later Cancel() is refused. False when a cancel came
    // first, and the work must stop as cancelled.
    bool Settle();
    bool Settled() const { return state_.load() == TState::Settled; }

    // Lets tests hold work at a step: `hook` runs on the working thread as
    // the work begins and as each step begins, and may wait there for what
    // the test needs. Set while no work runs.
    static void SetStepHookForTests(std::function<void(const TWorkProgress&)> hook);

private:
    QVector<int> ends_;
    std::atomic<int> step_{0};
    std::atomic<int> within_{0};  // of kScale
    enum class TState { Running, Cancelled, Settled };
    std::atomic<TState> state_{TState::Running};
};

// A long command, named by what it reports when done and by the phases of
// its work, each with where it ends on the bar; the window gives them their
// labels. Whether the user may cancel it.
struct TLongJob {
    enum class TPhase {
        Read,   // the file's bytes
        Split,  // its lines
        Work,   // the command's own work on the words
    };
    struct TStep {
        TPhase phase;
        int end;  // of TWorkProgress::kScale
    };
    enum class TCancel { No, Yes };

    TOutcome::TKind command;
    QVector<TStep> steps;
    TCancel cancel = TCancel::No;
};

}  // namespace wordtrie
