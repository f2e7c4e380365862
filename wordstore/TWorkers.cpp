#include "TWorkers.h"

#include <sched.h>

#include <algorithm>

namespace wordtrie {

std::size_t UsableCores() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

std::size_t ThreadsFor(std::size_t items, std::size_t perThread) noexcept {
    return std::clamp<std::size_t>(items / std::max<std::size_t>(perThread, 1), 1, UsableCores());
}

}  // namespace wordtrie
