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

// Runs work(part, stop) for each part in [0, parts): part 0 on this thread,
// the others on threads of their own, or here after part 0 when no thread is
// to be had. A part looks at `stop` now and then and returns early once it
// is set: when part 0 throws (a cancel), the others are stopped and joined
// before the exception goes on. Otherwise the first exception of a part is
// thrown once all have ended.
template <typename F>
void RunInParts(std::size_t parts, F work) {
    std::atomic<bool> stop{false};
    std::vector<std::exception_ptr> failed(parts);
    std::vector<std::thread> threads;
    struct TJoin {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~TJoin() {
            stop.store(true);  // only an early end finds them still at work
            for (std::thread& thread : threads)
                if (thread.joinable()) thread.join();
        }
    };
    const auto run = [&](std::size_t part) noexcept {
        try {
            work(part, stop);
        } catch (...) {
            failed[part] = std::current_exception();
            stop.store(true);
        }
    };
    threads.reserve(parts);
    if (parts > 1) BeforeThreads();
    {
        const TJoin join{stop, threads};
        for (std::size_t part = 1; part < parts; ++part) {
            try {
                threads.emplace_back(run, part);
            } catch (const std::system_error&) {
                break;
            }
        }
        work(std::size_t{0}, stop);
        for (std::size_t part = threads.size() + 1; part < parts; ++part) run(part);
        for (std::thread& thread : threads) thread.join();
    }
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

}  // namespace wordtrie
