#include "TMemoryBudget.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "UNode.h"

namespace wordtrie {

namespace {

// cgroup v1 says "no limit" with the largest page count in bytes
// (9223372036854771712 with 4 KiB pages, less with bigger pages); v2 says
// "max". No real limit comes near this.
constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 62;

// The whole of a small file; those of /proc and /sys give no size ahead.
std::optional<std::string> ReadFile(const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "re"),
                                                               &std::fclose);
    if (!file) return std::nullopt;
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    if (std::ferror(file.get())) return std::nullopt;
    return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t to = text.find(separator, from);
        parts.push_back(text.substr(from, to - from));
        if (to == std::string_view::npos) return parts;
        from = to + 1;
    }
}

std::string_view TrimSpace(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

std::optional<std::uint64_t> Number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A limit as a cgroup file gives it; nothing for "max", no limit, or no file.
std::optional<std::uint64_t> LimitIn(const std::string& path) {
    const std::optional<std::string> text = ReadFile(path);
    if (!text) return std::nullopt;
    const std::optional<std::uint64_t> bytes = Number(TrimSpace(*text));
    if (!bytes || *bytes >= kNoLimitFrom) return std::nullopt;
    return bytes;
}

// A field such as "MemAvailable:    8047216 kB" of /proc/meminfo or
// /proc/self/status, in bytes.
std::optional<std::uint64_t> KibField(std::string_view text, std::string_view name) {
    for (std::string_view line : Split(text, '\n')) {
        if (!line.starts_with(name)) continue;
        line = TrimSpace(line.substr(name.size()));
        if (!line.ends_with(" kB")) return std::nullopt;
        const std::optional<std::uint64_t> kib = Number(TrimSpace(line.substr(0, line.size() - 3)));
        if (!kib || *kib > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
        return *kib * 1024;
    }
    return std::nullopt;
}

std::uint64_t Less(std::uint64_t limit, std::uint64_t used) noexcept {
    return limit > used ? limit - used : 0;
}

void TakeLeast(std::optional<std::uint64_t>& least, std::optional<std::uint64_t> room) {
    if (room && (!least || *room < *least)) least = room;
}

bool IsOctal(char ch) noexcept {
    return ch >= '0' && ch <= '7';
}

// mountinfo writes a blank, a tab, a line end and a backslash as \ooo.
std::string Unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Where a cgroup hierarchy is mounted, and which of its groups is at the top
// of the mount (not the hierarchy's own root in a container without a
// cgroup namespace of its own).
struct TMount {
    std::string top;  // the group, as /proc/self/cgroup names groups
    std::string at;   // the mount point
};

// The first mount of the cgroup2 hierarchy (`controller` empty), or of the
// v1 hierarchy of `controller`, from /proc/self/mountinfo: "36 35 0:32 /
// /sys/fs/cgroup/memory rw,relatime shared:15 - cgroup cgroup rw,memory".
std::optional<TMount> FindMount(std::string_view mountinfo, std::string_view controller) {
    for (std::string_view line : Split(mountinfo, '\n')) {
        const std::vector<std::string_view> fields = Split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (dash - fields.begin() < 6 || fields.end() - dash < 4) continue;
        const std::string_view type = dash[1];
        if (controller.empty() ? type != "cgroup2" : type != "cgroup") continue;
        if (!controller.empty()) {
            const std::vector<std::string_view> options = Split(dash[3], ',');
            if (std::find(options.begin(), options.end(), controller) == options.end()) continue;
        }
        return TMount{Unescape(fields[3]), Unescape(fields[4])};
    }
    return std::nullopt;
}

// The process's group in the cgroup2 hierarchy (the line "0::/path" of
// /proc/self/cgroup, `controller` empty) or in the v1 hierarchy of
// `controller` ("4:memory:/path").
std::optional<std::string> GroupOf(std::string_view cgroups, std::string_view controller) {
    for (std::string_view line : Split(cgroups, '\n')) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        bool wanted;
        if (controller.empty()) {
            wanted = id == "0" && controllers.empty();
        } else {
            const std::vector<std::string_view> names = Split(controllers, ',');
            wanted = std::find(names.begin(), names.end(), controller) != names.end();
        }
        if (wanted) return std::string(line.substr(second + 1));
    }
    return std::nullopt;
}

// The least room of `group` and of each group above it, up to the top of
// `mount`, with the limit and the usage in the files named. A group outside
// the mount's view (another namespace's) gives none.
std::optional<std::uint64_t> RoomUp(const std::string& prefix, const TMount& mount,
                                    std::string_view group, const char* limitFile,
                                    const char* usageFile) {
    std::string_view below = group;
    if (mount.top != "/") {
        if (!below.starts_with(mount.top)) return std::nullopt;
        below.remove_prefix(mount.top.size());
    }
    if ((!below.empty() && below.front() != '/') || below.find("/..") != std::string_view::npos)
        return std::nullopt;
    while (below.ends_with('/')) below.remove_suffix(1);
    std::string top = prefix + mount.at;
    while (top.ends_with('/')) top.pop_back();

    std::optional<std::uint64_t> least;
    for (std::string dir = top + std::string(below);; dir.resize(dir.rfind('/'))) {
        if (const std::optional<std::uint64_t> limit = LimitIn(dir + '/' + limitFile)) {
            // The usage counts the page cache the group holds, which the
            // kernel could reclaim: taking it as used errs on the safe side.
            const std::optional<std::string> usage = ReadFile(dir + '/' + usageFile);
            TakeLeast(least, Less(*limit, usage ? Number(TrimSpace(*usage)).value_or(0) : 0));
        }
        if (dir.size() <= top.size()) return least;
    }
}

}  // namespace

std::optional<std::uint64_t> TMemoryBudget::ProcessLimit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return std::uint64_t{limit.rlim_cur};
}

std::uint64_t TMemoryBudget::ThreadStackBytes() {
    // What a thread made without a size of its own gets: std::thread's, and
    // QThread's unless it is told a size. Set from RLIMIT_STACK when the
    // program started.
    std::size_t stack = 0, guard = 0;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        if (pthread_attr_getstacksize(&attr, &stack) != 0) stack = 0;
        if (pthread_attr_getguardsize(&attr, &guard) != 0) guard = 0;
        pthread_attr_destroy(&attr);
    }
    if (stack == 0) {
        const std::optional<std::uint64_t> limit = ProcessLimit(RLIMIT_STACK);
        stack = static_cast<std::size_t>(limit.value_or(std::uint64_t{8} << 20));
    }
    return std::uint64_t{stack} + std::max<std::uint64_t>(guard, 4096);
}

TMemoryBudget::TMemoryBudget()
    : TMemoryBudget("/", &TMemoryBudget::ProcessLimit, kThreadsAhead * ThreadStackBytes()) {}

TMemoryBudget::TMemoryBudget(std::string meminfo) : meminfo_(std::move(meminfo)) {}

TMemoryBudget TMemoryBudget::ForNodes(std::size_t nodes) {
    TMemoryBudget budget{std::string()};  // no meminfo to read
    budget.nodeRoom_ = nodes;
    return budget;
}

TMemoryBudget::TMemoryBudget(std::string root, TProcessLimit processLimit,
                             std::uint64_t threadStacks)
    : processLimit_(std::move(processLimit)), threadStacks_(threadStacks) {
    while (root.ends_with('/')) root.pop_back();
    meminfo_ = root + "/proc/meminfo";
    root_ = std::move(root);
}

std::optional<std::uint64_t> TMemoryBudget::AvailableBytes() const {
    const std::optional<std::string> meminfo = ReadFile(meminfo_);
    return meminfo ? KibField(*meminfo, "MemAvailable:") : std::nullopt;
}

std::optional<std::uint64_t> TMemoryBudget::CgroupRoom() const {
    const std::optional<std::string> cgroups = ReadFile(*root_ + "/proc/self/cgroup");
    if (!cgroups) return std::nullopt;
    const std::string mountinfo = ReadFile(*root_ + "/proc/self/mountinfo").value_or("");
    std::optional<std::uint64_t> least;
    // Without mountinfo, the usual places.
    if (const std::optional<std::string> group = GroupOf(*cgroups, "")) {
        const TMount mount = FindMount(mountinfo, "").value_or(TMount{"/", "/sys/fs/cgroup"});
        TakeLeast(least, RoomUp(*root_, mount, *group, "memory.max", "memory.current"));
    }
    if (const std::optional<std::string> group = GroupOf(*cgroups, "memory")) {
        const TMount mount =
            FindMount(mountinfo, "memory").value_or(TMount{"/", "/sys/fs/cgroup/memory"});
        TakeLeast(least,
                  RoomUp(*root_, mount, *group, "memory.limit_in_bytes", "memory.usage_in_bytes"));
    }
    return least;
}

TMemoryBudget::TRooms TMemoryBudget::Rooms(std::uint64_t mappedSpare) const {
    TRooms rooms;
    rooms.Available = AvailableBytes();
    if (!root_) return rooms;
    rooms.Cgroup = CgroupRoom();
    if (!processLimit_) return rooms;
    const std::optional<std::uint64_t> addressSpace = processLimit_(RLIMIT_AS);
    const std::optional<std::uint64_t> data = processLimit_(RLIMIT_DATA);
    if (!addressSpace && !data) return rooms;
    // A size the status does not give counts as nothing used: the limit
    // still holds.
    const std::string status = ReadFile(*root_ + "/proc/self/status").value_or("");
    const auto used = [&](const char* field) {
        return Less(KibField(status, field).value_or(0), mappedSpare) + threadStacks_;
    };
    if (addressSpace) rooms.AddressSpace = Less(*addressSpace, used("VmSize:"));
    if (data) rooms.Data = Less(*data, used("VmData:"));
    return rooms;
}

std::optional<std::uint64_t> TMemoryBudget::RoomBytes(std::uint64_t mappedSpare) const {
    const TRooms rooms = Rooms(mappedSpare);
    std::optional<std::uint64_t> least;
    for (const std::optional<std::uint64_t> room :
         {rooms.Available, rooms.Cgroup, rooms.AddressSpace, rooms.Data})
        TakeLeast(least, room);
    return least;
}

std::uint64_t TMemoryBudget::SpendableBytes(std::uint64_t available) noexcept {
    const std::uint64_t margin = std::max(available / 8, kMinMarginBytes);
    return available > margin ? available - margin : 0;
}

std::size_t TMemoryBudget::NodeLimit(std::size_t liveNodes, std::size_t mappedNodes) const {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    if (nodeRoom_) return *nodeRoom_ >= kMax - liveNodes ? kMax : liveNodes + *nodeRoom_;
    const std::uint64_t spare =
        mappedNodes > liveNodes ? std::uint64_t{mappedNodes - liveNodes} * sizeof(TNode) : 0;
    const std::optional<std::uint64_t> room = RoomBytes(spare);
    constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
    if (!room) return kNoLimit;
    const std::uint64_t more = SpendableBytes(*room) / sizeof(TNode);
    return more >= kNoLimit - liveNodes ? kNoLimit : liveNodes + static_cast<std::size_t>(more);
}

}  // namespace wordtrie
