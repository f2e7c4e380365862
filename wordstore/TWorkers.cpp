#include "TWorkers.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <mutex>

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

}  // namespace wordtrie
