#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace wordtrie {

// The cores this process may run on (its affinity mask, as `taskset` sets
// it), at least one; at most two under a limit on the address space or the
// data (`ulimit -v`, `ulimit -d`), which every thread's stack counts
// against. Work is split for these, not for the machine's cores: more
// threads than cores only wait on each other.
std::size_t UsableCores() noexcept;

// Threads to use for a job of `items` when each thread should get at least
// `perThread` of them, the calling thread counted.
std::size_t ThreadsFor(std::size_t items, std::size_t perThread) noexcept;

// Called before the store starts threads. A thread that ends frees its
// start-up state itself, and glibc then gives it a heap arena of its own:
// 64 MiB of address space each, kept for the life of the process. Under a
// limit on the address space (`ulimit -v`) that is room taken from the
// nodes and the window, so there all threads share the one heap.
void BeforeThreads() noexcept;

// The parts of one RunInParts past the first, handed to threads: the kept
// workers when they are free, or threads of their own when they are not (a
// run inside a part, or runs on two threads at once). Starting threads
// anew for each pass cost about a millisecond a pass here, as much as a
// pass over a small list. A thread takes the next part not yet taken; this
// thread takes the ones left after its own.
class TOtherParts {
public:
    using TRun = void (*)(const void* context, std::size_t part) noexcept;

    TOtherParts(std::size_t parts, TRun run, const void* context);
    // Skips the parts no thread has started, and waits for the rest: an
    // early end, after part 0 threw.
    ~TOtherParts();
    TOtherParts(const TOtherParts&) = delete;
    TOtherParts& operator=(const TOtherParts&) = delete;

    // Runs here the parts no thread has taken, then waits for the others.
    void Finish() noexcept;

    // The kept workers started so far, for tests.
    static std::size_t KeptWorkers() noexcept;

private:
    class TKept;
    struct TJob {
        TRun run;
        const void* context;
        std::size_t parts;
        std::atomic<std::size_t> next{1};
        // Takes parts until none is left.
        void Work() noexcept {
            for (std::size_t part; (part = next.fetch_add(1)) < parts;) run(context, part);
        }
    };
    void End(bool skipRest) noexcept;

    TJob job_;
    bool kept_ = false;  // on the kept workers
    bool ended_ = false;
    std::vector<std::thread> own_;
};

// Runs work(part, stop) for each part in [0, parts): part 0 on this thread,
// the others on other threads, or here after part 0 when no thread is to be
// had. A part looks at `stop` now and then and returns early once it is
// set: when part 0 throws (a cancel), the others are stopped and waited for
// before the exception goes on. Otherwise the first exception of a part is
// thrown once all have ended. Parts never wait on each other: they may run
// one after another.
template <typename F>
void RunInParts(std::size_t parts, F work) {
    std::atomic<bool> stop{false};
    if (parts <= 1) {
        if (parts == 1) work(std::size_t{0}, stop);
        return;
    }
    std::vector<std::exception_ptr> failed(parts);
    const auto run = [&](std::size_t part) noexcept {
        try {
            work(part, stop);
        } catch (...) {
            failed[part] = std::current_exception();
            stop.store(true);
        }
    };
    using TRunner = decltype(run);
    {
        TOtherParts others(
            parts,
            [](const void* context, std::size_t part) noexcept {
                (*static_cast<const TRunner*>(context))(part);
            },
            &run);
        try {
            work(std::size_t{0}, stop);
        } catch (...) {
            stop.store(true);  // the others end early; ~TOtherParts waits for them
            throw;
        }
        others.Finish();
    }
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

}  // namespace wordtrie
