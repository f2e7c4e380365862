// The store's parts of work: each part once, on threads kept from run to
// run, from any thread and inside another run, and what a failing part
// leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TWorkers.h"

namespace wordtrie {
namespace {

// Counts, per part, how often it ran.
struct TTally {
    explicit TTally(std::size_t parts) : runs(parts) {}
    void Ran(std::size_t part) { runs[part].fetch_add(1); }
    bool EachOnce() const {
        for (const std::atomic<int>& n : runs)
            if (n.load() != 1) return false;
        return true;
    }
    std::vector<std::atomic<int>> runs;
};

TEST(Workers, EveryPartRunsOnceAndRunAfterRunOnTheSameThreads) {
    const std::size_t cores = UsableCores();
    std::mutex mutex;
    // The system's thread ids: the library's may come back for a new thread.
    std::set<pid_t> seen;
    for (const std::size_t parts : {std::size_t{1}, std::size_t{2}, cores, 3 * cores + 1}) {
        for (int run = 0; run < 20; ++run) {
            TTally tally(parts);
            RunInParts(parts, [&](std::size_t part, const std::atomic<bool>&) {
                tally.Ran(part);
                const std::lock_guard lock(mutex);
                seen.insert(gettid());
            });
            ASSERT_TRUE(tally.EachOnce()) << parts << " parts, run " << run;
        }
    }
    // Threads started anew for each run would show as new threads here.
    EXPECT_LE(seen.size(), cores);
    EXPECT_LE(TOtherParts::KeptWorkers(), cores - 1);
}

TEST(Workers, ARunInsideAPartOrOnTwoThreadsAtOnceRunsAllItsParts) {
    const std::size_t cores = UsableCores();
    const std::size_t outer = std::max<std::size_t>(cores, 2), inner = 3;
    TTally all(outer * inner);
    RunInParts(outer, [&](std::size_t part, const std::atomic<bool>&) {
        RunInParts(inner,
                   [&](std::size_t k, const std::atomic<bool>&) { all.Ran(part * inner + k); });
    });
    EXPECT_TRUE(all.EachOnce());

    constexpr std::size_t kParts = 16;
    TTally first(kParts), second(kParts);
    std::thread other([&] {
        for (int run = 0; run < 50; ++run)
            RunInParts(kParts, [&](std::size_t k, const std::atomic<bool>&) {
                if (run == 0) second.Ran(k);
            });
    });
    for (int run = 0; run < 50; ++run)
        RunInParts(kParts, [&](std::size_t k, const std::atomic<bool>&) {
            if (run == 0) first.Ran(k);
        });
    other.join();
    EXPECT_TRUE(first.EachOnce());
    EXPECT_TRUE(second.EachOnce());
}

TEST(Workers, AFailingPartEndsTheRunOnlyOnceNoPartIsLeftRunning) {
    const std::size_t parts = std::max<std::size_t>(UsableCores(), 2) + 2;
    struct TCase {
        const char* name;
        bool firstThrows;  // part 0, a cancel; else the last part, after the others
    };
    for (const TCase c : {TCase{"part 0", true}, TCase{"the last part", false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> running{0};
        std::atomic<bool> finishedAll{true};
        bool thrown = false;
        try {
            RunInParts(parts, [&](std::size_t part, const std::atomic<bool>& stop) {
                running.fetch_add(1);
                struct TLeave {
                    std::atomic<int>& running;
                    ~TLeave() { running.fetch_sub(1); }
                } leave{running};
                if (part == (c.firstThrows ? 0 : parts - 1)) throw std::runtime_error(c.name);
                if (c.firstThrows) {
                    // Goes on until told to stop, as a long part does.
                    while (!stop.load()) std::this_thread::yield();
                    finishedAll.store(false);
                }
            });
        } catch (const std::runtime_error& e) {
            thrown = true;
            EXPECT_STREQ(e.what(), c.name);
            EXPECT_EQ(running.load(), 0) << "a part still ran when the failure came out";
        }
        EXPECT_TRUE(thrown);
        if (!c.firstThrows) {
            EXPECT_TRUE(finishedAll.load());
        }
    }
    // The workers are free for the next run.
    TTally tally(parts);
    RunInParts(parts, [&](std::size_t part, const std::atomic<bool>&) { tally.Ran(part); });
    EXPECT_TRUE(tally.EachOnce());
}

}  // namespace
}  // namespace wordtrie
