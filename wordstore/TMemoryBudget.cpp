#include "TMemoryBudget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "UNode.h"

namespace wordtrie {

TMemoryBudget::TMemoryBudget(std::string meminfo) : meminfo_(std::move(meminfo)) {}

std::optional<std::uint64_t> TMemoryBudget::AvailableBytes() const {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(meminfo_.c_str(), "re"),
                                                               &std::fclose);
    if (!file) return std::nullopt;
    // Lines such as "MemAvailable:    8047216 kB".
    char line[256];
    while (std::fgets(line, sizeof line, file.get())) {
        unsigned long long kib;
        char unit[8] = {};
        if (std::strncmp(line, "MemAvailable:", 13) != 0 ||
            std::sscanf(line + 13, "%llu %7s", &kib, unit) != 2 || std::strcmp(unit, "kB") != 0)
            continue;
        if (kib > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
        return std::uint64_t{kib} * 1024;
    }
    return std::nullopt;
}

std::uint64_t TMemoryBudget::SpendableBytes(std::uint64_t available) noexcept {
    const std::uint64_t margin = std::max(available / 8, kMinMarginBytes);
    return available > margin ? available - margin : 0;
}

std::size_t TMemoryBudget::NodeLimit(std::size_t liveNodes) const {
    const std::optional<std::uint64_t> available = AvailableBytes();
    constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
    if (!available) return kNoLimit;
    const std::uint64_t more = SpendableBytes(*available) / sizeof(TNode);
    return more >= kNoLimit - liveNodes ? kNoLimit : liveNodes + static_cast<std::size_t>(more);
}

}  // namespace wordtrie
