#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "WorkProgress.h"

// Makes long work slow, as on a loaded machine or a slow disk: the start of
// each work and each of its steps take `perStep` more; zero ends it.
inline void SetWorkPace(std::chrono::milliseconds perStep) {
    if (perStep.count() <= 0) return wordtrie::TWorkProgress::SetStepHookForTests({});
    wordtrie::TWorkProgress::SetStepHookForTests(
        [perStep](const wordtrie::TWorkProgress&) { std::this_thread::sleep_for(perStep); });
}

// Holds the next long work at the start of step `step` (0: as it begins)
// until the user cancels it or the test lets it go: what a test does with
// the box then happens while the work is surely still there, however loaded
// the machine.
class TWorkGate {
public:
    // `letGo`, asked on the working thread while the work is held, lets it
    // go too.
    explicit TWorkGate(int step, std::function<bool()> letGo = {}) {
        wordtrie::TWorkProgress::SetStepHookForTests(
            [this, step, letGo](const wordtrie::TWorkProgress& progress) {
                if (progress.Step() != step || held_.exchange(true)) return;
                reached_ = true;
                // A test that never lets go fails rather than hangs.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (!progress.Cancelled() && !released_ && !(letGo && letGo()) &&
                       std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
    }
    ~TWorkGate() { wordtrie::TWorkProgress::SetStepHookForTests({}); }
    TWorkGate(const TWorkGate&) = delete;
    TWorkGate& operator=(const TWorkGate&) = delete;

    void Release() { released_ = true; }
    // The work is held, or was.
    bool Reached() const { return reached_; }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> reached_{false};
    std::atomic<bool> released_{false};
};
