/*
 * The working thread calls Begin, then Next at each step and Report within it, while the window
 * reads Value; Cancel and Settle each try one change away from Running.
 */
#include "WorkProgress.h"

#include <algorithm>

namespace wordtrie {

namespace {

std::function<void(const TWorkProgress&)> stepHook;

void Paced(const TWorkProgress& progress) {
    if (stepHook) stepHook(progress);
}

}  // namespace

void TWorkProgress::SetStepHookForTests(std::function<void(const TWorkProgress&)> hook) {
    stepHook = std::move(hook);
}

void TWorkProgress::Begin() {
    Paced(*this);
}

void TWorkProgress::Next() {
    within_ = 0;
    step_ = std::min(step_.load() + 1, static_cast<int>(ends_.size()) - 1);
    Paced(*this);
}

bool TWorkProgress::Report(std::size_t done, std::size_t total) {
    within_ = total == 0 ? 0 : static_cast<int>(std::min(done, total) * kScale / total);
    return !Cancelled();
}

bool TWorkProgress::Cancel() {
    TState running = TState::Running;
    // Only Running can change, so a repeated Cancel still returns true, and a Cancel after Settle
    // returns false.
    return state_.compare_exchange_strong(running, TState::Cancelled) ||
           running == TState::Cancelled;
}

bool TWorkProgress::Settle() {
    TState running = TState::Running;
    return state_.compare_exchange_strong(running, TState::Settled) || running == TState::Settled;
}

int TWorkProgress::Value() const {
    const int step = step_;
    const int begin = step == 0 ? 0 : ends_[step - 1];
    // Example: with ends {300, 1000}, step 1 and within_ 500, this gives 300 + 700 * 500 / 1000 =
    // 650.
    return begin + (ends_[step] - begin) * within_ / kScale;
}

}  // namespace wordtrie
