#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <stdexcept>

namespace wordtrie {

// Long work in the store (a load, Find words) says how far it got, so the
// window can show it, and may be asked to stop. The store knows nothing of
// the window: it only calls this.
class TProgress {
public:
    virtual ~TProgress() = default;
    // `done` of `total` units of the whole operation are done; called from
    // the thread doing the work, every few milliseconds at most. Returning
    // false asks the work to stop: it then throws TCancelled.
    virtual bool Report(std::size_t done, std::size_t total) = 0;
};

// Thrown by an operation whose TProgress asked it to stop. The store is then
// as after a load that failed part way.
class TCancelled : public std::runtime_error {
public:
    TCancelled() : std::runtime_error("cancelled") {}
};

// What the work calls as often as it likes: it reads the clock only every
// kStride units and reports only every kInterval, so a loop over millions of
// lines may call it per line. `done` never goes back and ends at the total.
class TProgressMeter {
public:
    static constexpr std::size_t kStride = 1024;
    static constexpr std::chrono::milliseconds kInterval{4};

    // Reports 0 of `total` at once.
    TProgressMeter(TProgress* progress, std::size_t total) : progress_(progress), total_(total) {
        if (progress_) Send(0);
    }
    // Call it only where a stop leaves the store consistent. Throws TCancelled.
    void At(std::size_t done) {
        if (progress_ && done >= next_) [[unlikely]]
            Check(done);
    }
    // The work goes over units it reported before: stops are checked again
    // from the first, while the bar stays where it got.
    void Again() noexcept { next_ = 0; }
    // The work is done: reports the total. Too late to stop, so an answer of
    // false is ignored.
    void Finish() {
        if (progress_) progress_->Report(total_, total_);
        progress_ = nullptr;
    }

private:
    using TClock = std::chrono::steady_clock;

    void Check(std::size_t done) {
        next_ = done + kStride;
        if (TClock::now() - last_ >= kInterval) Send(done);
    }
    void Send(std::size_t done) {
        // A second pass over the same units (Find words falling back to the
        // filter in place) does not take the bar back.
        sent_ = std::min(std::max(done, sent_), total_);
        last_ = TClock::now();
        if (!progress_->Report(sent_, total_)) throw TCancelled();
    }

    TProgress* progress_;
    std::size_t total_;
    std::size_t next_ = 0;
    std::size_t sent_ = 0;
    TClock::time_point last_{};
};

}  // namespace wordtrie
