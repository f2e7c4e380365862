#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wordtrie {

// How far the word set may grow in a command: as far as the memory the
// system has available when the command starts ("MemAvailable" in
// /proc/meminfo), less a margin for the rest of the command (a file's text
// and lines during an open) and for the rest of the desktop. Past that a new
// node fails as it would when memory runs out, so the command stops with
// "Out of memory" before the system's out-of-memory killer or swapping gets
// there first.
class TMemoryBudget {
public:
    // The margin: an eighth of the available memory, and never less than this.
    static constexpr std::uint64_t kMinMarginBytes = std::uint64_t{128} << 20;

    // Reads `meminfo`, in the format of /proc/meminfo; tests give their own.
    explicit TMemoryBudget(std::string meminfo = "/proc/meminfo");

    // The memory the system has available now, in bytes; nothing when it
    // does not say (no such file, or a kernel without MemAvailable).
    std::optional<std::uint64_t> AvailableBytes() const;
    // Of `available` bytes, those new nodes may take.
    static std::uint64_t SpendableBytes(std::uint64_t available) noexcept;
    // The node limit for a command starting now with `liveNodes` alive (their
    // memory is taken already): those and as many more as the spendable
    // memory holds; no limit when the available memory is not known.
    std::size_t NodeLimit(std::size_t liveNodes) const;

private:
    std::string meminfo_;
};

}  // namespace wordtrie
