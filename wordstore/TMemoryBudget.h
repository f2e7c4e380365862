#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace wordtrie {

// How far the word set may grow in a command: as far as the tightest of the
// memory limits the program runs under lets it when the command starts, less
// a margin for the rest of the command (a file's text and lines during an
// open) and for the rest of the desktop. The limits are the memory the
// system has available ("MemAvailable" in /proc/meminfo), the memory cgroup
// of the process and those above it (a desktop session, a container or a
// sandbox may set one that MemAvailable does not show), and `ulimit -v` and
// `ulimit -d`. Past that a new node fails as it would when memory runs out,
// so the command stops with "Out of memory" before the out-of-memory killer
// or swapping gets there first. Under `ulimit -v` and `ulimit -d` the room
// also keeps the stacks of the threads a command starts: one that cannot
// start fails the command, and one of Qt's can hang the window.
class TMemoryBudget {
public:
    // The margin: an eighth of the room, and never less than this.
    static constexpr std::uint64_t kMinMarginBytes = std::uint64_t{128} << 20;
    // Threads a command may start while the set grows: the command's own,
    // the word store's and those Qt paints with.
    static constexpr int kThreadsAhead = 8;
    // The address space a new thread maps by default: its stack and guard.
    static std::uint64_t ThreadStackBytes();

    // A process limit by its getrlimit resource (RLIMIT_AS, RLIMIT_DATA): the
    // soft limit in bytes, nothing when there is none.
    using TProcessLimit = std::function<std::optional<std::uint64_t>(int resource)>;
    static std::optional<std::uint64_t> ProcessLimit(int resource);

    // The program as it runs: /proc, /sys/fs/cgroup and getrlimit.
    TMemoryBudget();
    // MemAvailable of `meminfo`, in the format of /proc/meminfo, and no other
    // limit: for tests that set the available memory.
    explicit TMemoryBudget(std::string meminfo);
    // Room for `nodes` nodes more than a command starts with, and no other
    // limit: for tests that count memory in nodes.
    static TMemoryBudget ForNodes(std::size_t nodes);
    // Every limit, with the files read under `root` in place of "/"
    // (root/proc/meminfo, root/proc/self/cgroup, root/sys/fs/cgroup/...), the
    // process limits from `processLimit` and `threadStacks` bytes kept for
    // threads to come: for tests.
    TMemoryBudget(std::string root, TProcessLimit processLimit, std::uint64_t threadStacks = 0);

    // What each limit leaves the program now, in bytes; nothing where there
    // is no such limit or it cannot be read. MemAvailable is taken as it is;
    // a cgroup leaves its limit less what the group uses now; RLIMIT_AS and
    // RLIMIT_DATA, which count the program's own address space and data,
    // leave the limit less VmSize and VmData, and less the stacks of
    // kThreadsAhead threads, which count there too. The margin comes off the
    // least room, the same as off each: what SpendableBytes leaves only grows
    // with the room, and the rest of a command needs room under every limit.
    struct TRooms {
        std::optional<std::uint64_t> Available = std::nullopt;     // MemAvailable
        std::optional<std::uint64_t> Cgroup = std::nullopt;        // the tightest memory cgroup
        std::optional<std::uint64_t> AddressSpace = std::nullopt;  // RLIMIT_AS
        std::optional<std::uint64_t> Data = std::nullopt;          // RLIMIT_DATA
        bool operator==(const TRooms&) const = default;
    };
    //
    // `mappedSpare` bytes the program has mapped already and new nodes will
    // take first (the node storage past the live nodes) count in VmSize and
    // VmData, but new nodes there map nothing more: they are room under
    // RLIMIT_AS and RLIMIT_DATA, counted once.
    TRooms Rooms(std::uint64_t mappedSpare = 0) const;
    // The least of the rooms; nothing when no limit is known.
    std::optional<std::uint64_t> RoomBytes(std::uint64_t mappedSpare = 0) const;

    // The memory the system has available now, in bytes; nothing when it
    // does not say (no such file, or a kernel without MemAvailable).
    std::optional<std::uint64_t> AvailableBytes() const;
    // Of `available` bytes of room, those new nodes may take.
    static std::uint64_t SpendableBytes(std::uint64_t available) noexcept;
    // The node limit for a command starting now with `liveNodes` alive (their
    // memory is taken already) of `mappedNodes` the node storage holds:
    // those and as many more as the spendable part of the room holds; no
    // limit when no limit is known.
    std::size_t NodeLimit(std::size_t liveNodes, std::size_t mappedNodes = 0) const;

private:
    std::string meminfo_;
    // Empty for "/"; nothing when only MemAvailable counts.
    std::optional<std::string> root_;
    TProcessLimit processLimit_;
    std::uint64_t threadStacks_ = 0;
    std::optional<std::size_t> nodeRoom_;  // ForNodes

    std::optional<std::uint64_t> CgroupRoom() const;
};

}  // namespace wordtrie
