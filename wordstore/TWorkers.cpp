#include "TWorkers.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

namespace wordtrie {

namespace {

bool Limited(int resource) noexcept {
    rlimit limit{};
    return getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

std::size_t UsableCores() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    const auto cores = static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    // Each thread's stack, 8 MiB, counts against a limit on the address
    // space or the data, and glibc keeps up to 40 MiB of them once the
    // threads end: under such a limit that is room taken from the nodes,
    // so two cores do.
    if (cores > 2 && (Limited(RLIMIT_AS) || Limited(RLIMIT_DATA))) return 2;
    return cores;
}

void BeforeThreads() noexcept {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each thread that finds the heaps busy gets an arena of its own,
        // 64 MiB of address space, up to eight a core: the address space
        // would then grow with the load from one build to the next.
        mallopt(M_ARENA_MAX, Limited(RLIMIT_AS) ? 1 : 8);
    });
}

std::size_t ThreadsFor(std::size_t items, std::size_t perThread) noexcept {
    return std::clamp<std::size_t>(items / std::max<std::size_t>(perThread, 1), 1, UsableCores());
}

// Threads kept for the life of the process, waiting for the parts of one
// run at a time. Never destroyed: a run may still be going on another
// thread while the process exits.
class TOtherParts::TKept {
public:
    // None only in a forked child that found no memory for it.
    static TKept* Instance() noexcept {
        static std::once_flag once;
        std::call_once(once, [] {
            instance_ = new (std::nothrow) TKept;
            if (instance_) pthread_atfork(&BeforeFork, &AfterForkHere, &AfterForkInChild);
        });
        return instance_;
    }

    // The workers take parts of `job` until Give; false when another run
    // has them.
    bool Take(TJob& job) noexcept {
        std::unique_lock lock(mutex_);
        if (busy_) return false;
        busy_ = true;
        // All the workers at once: one started for a run that needs it
        // came up too late here to take a part of it.
        const std::size_t wanted = UsableCores() - 1;
        if (threads_.size() < wanted) {
            BeforeThreads();
            try {
                while (threads_.size() < wanted)
                    threads_.emplace_back([this, seen = generation_] { Run(seen); });
            } catch (...) {
                // Fewer workers: the parts left run on the others and here.
            }
        }
        job_ = &job;
        ++generation_;
        lock.unlock();
        wake_.notify_all();
        return true;
    }
    // No worker takes a part of `job` from now on; waits for those that did.
    void Give() noexcept {
        std::unique_lock lock(mutex_);
        job_ = nullptr;
        done_.wait(lock, [this] { return active_ == 0; });
        busy_ = false;
    }
    std::size_t Workers() noexcept {
        const std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    // A forked child has none of the threads, nor any waiting: it starts
    // with workers of its own, and with no lock held by a thread it lacks.
    static void BeforeFork() noexcept { instance_->mutex_.lock(); }
    static void AfterForkHere() noexcept { instance_->mutex_.unlock(); }
    static void AfterForkInChild() noexcept { instance_ = new (std::nothrow) TKept; }

    void Run(std::uint64_t seen) noexcept {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return job_ && generation_ != seen; });
            seen = generation_;
            TJob* const job = job_;
            ++active_;
            lock.unlock();
            job->Work();
            lock.lock();
            if (--active_ == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;  // never joined
    TJob* job_ = nullptr;               // the run whose parts are taken
    std::uint64_t generation_ = 0;      // one more for each run
    std::size_t active_ = 0;            // workers in the run
    bool busy_ = false;

    static inline TKept* instance_ = nullptr;
};

TOtherParts::TOtherParts(std::size_t parts, TRun run, const void* context)
    : job_{run, context, parts} {
    TKept* const kept = TKept::Instance();
    kept_ = kept && kept->Take(job_);
    if (kept_) return;
    BeforeThreads();
    own_.reserve(parts - 1);
    try {
        for (std::size_t part = 1; part < parts; ++part) own_.emplace_back([this] { job_.Work(); });
    } catch (const std::system_error&) {
        // Fewer threads, or none: the parts left run here.
    }
}

TOtherParts::~TOtherParts() {
    if (!ended_) End(true);
}

void TOtherParts::Finish() noexcept {
    End(false);
}

void TOtherParts::End(bool skipRest) noexcept {
    ended_ = true;
    if (skipRest)
        job_.next.store(job_.parts);
    else
        job_.Work();
    if (kept_) TKept::Instance()->Give();
    for (std::thread& thread : own_) thread.join();
}

std::size_t TOtherParts::KeptWorkers() noexcept {
    TKept* const kept = TKept::Instance();
    return kept ? kept->Workers() : 0;
}

}  // namespace wordtrie
