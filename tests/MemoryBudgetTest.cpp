// How far the set may grow: MemAvailable, the memory cgroups and the process
// limits read from a stand-in for /proc and /sys/fs/cgroup, the margin kept,
// the node limit that follows; and the limits of a real cgroup, a real
// RLIMIT_DATA and a real RLIMIT_AS followed by a child process.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "CgroupLeaf.h"
#include "TMemoryBudget.h"
#include "TNodePool.h"  // WORDTRIE_ASAN
#include "UNode.h"
#include "UTrie.h"

namespace wordtrie {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// The value NodeLimit returns when no room can be read, so a trie given it is never stopped by the
// budget.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// A file in the format of /proc/meminfo, removed at the end of the test.
class TMeminfo {
public:
    // mkstemp replaces the X's with a unique name and creates the file. The write must take every
    // byte, so a short write fails the test instead of leaving a cut-off meminfo for the budget to
    // parse.
    explicit TMeminfo(const std::string& text) {
        char name[] = "/tmp/meminfo-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            close(fd);
        }
    }
    ~TMeminfo() { std::remove(path_.c_str()); }
    // Copies are deleted so that two objects never remove the same file.
    TMeminfo(const TMeminfo&) = delete;
    TMeminfo& operator=(const TMeminfo&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(MemoryBudget, ReadsMemAvailableAmongTheOtherLines) {
    const TMeminfo meminfo(
        "MemTotal:        8048576 kB\n"
        "MemFree:          123456 kB\n"
        "MemAvailable:    4194304 kB\n"
        "Buffers:           65536 kB\n");
    // MemAvailable is picked out from among the other lines and turned from kB into bytes: 4194304
    // kB times 1024 is 4 GiB.
    EXPECT_EQ(TMemoryBudget(meminfo.Path()).AvailableBytes(), 4194304 * std::uint64_t{1024});
}

TEST(MemoryBudget, NoLimitWhenTheSystemDoesNotSay) {
    // A kernel before MemAvailable, and a system without /proc.
    const TMeminfo old("MemTotal:        8048576 kB\nMemFree:          123456 kB\n");
    // Both a file without a MemAvailable line and a path that cannot be opened give no available
    // size. With nothing known, NodeLimit returns kNoLimit whatever the live count.
    for (const std::string& path : {old.Path(), std::string("/nonexistent/meminfo")}) {
        const TMemoryBudget budget(path);
        EXPECT_EQ(budget.AvailableBytes(), std::nullopt) << path;
        EXPECT_EQ(budget.NodeLimit(1000), kNoLimit) << path;
    }
}

TEST(MemoryBudget, KeepsAnEighthAndAtLeastTheLeastMargin) {
    struct TCase {
        std::uint64_t available, spendable;
    };
    // The table fits spendable = available minus the larger of an eighth and 128 MiB, never below
    // zero. At 200 MiB the eighth is 25 MiB, so 128 MiB comes off and leaves 72. At 1024 MiB the
    // eighth is exactly 128 MiB, leaving 896. At 8192 MiB it is 1024 MiB, leaving 7168. At 100 MiB
    // the margin is larger than the whole, and the result stops at 0 instead of wrapping.
    for (const TCase& c :
         {TCase{0, 0}, TCase{100 * kMiB, 0}, TCase{128 * kMiB, 0}, TCase{200 * kMiB, 72 * kMiB},
          TCase{1024 * kMiB, 896 * kMiB}, TCase{8192 * kMiB, 7168 * kMiB}})
        EXPECT_EQ(TMemoryBudget::SpendableBytes(c.available), c.spendable) << c.available;
}

TEST(MemoryBudget, TheLimitAddsWhatTheSpendableMemoryHoldsToTheLiveNodes) {
    // 128 MiB of margin and room for 1,000 nodes more.
    const std::uint64_t available = 128 * kMiB + 1000 * sizeof(TNode);
    const TMeminfo meminfo("MemAvailable: " + std::to_string(available / 1024) + " kB\n");
    // The meminfo line is written in whole kB, so up to 1023 bytes are lost. Rounding the same way
    // here gives exactly what the budget reads. The eighth of this size is far under 128 MiB, so
    // the margin is the 128 MiB floor.
    const std::size_t more = (available / 1024 * 1024 - 128 * kMiB) / sizeof(TNode);
    EXPECT_GE(more, 990u);
    EXPECT_LE(more, 1000u);
    const TMemoryBudget budget(meminfo.Path());
    // The room adds the same count of nodes to any live count: 1 becomes 1 + more, and 5,000,000
    // becomes 5,000,000 + more.
    EXPECT_EQ(budget.NodeLimit(1), 1 + more);
    EXPECT_EQ(budget.NodeLimit(5000000), 5000000 + more);
}

TEST(MemoryBudget, TheLimitStopsAnInsertPastIt) {
    // 100000 kB is about 97.7 MiB, under the 128 MiB margin, so nothing is spendable. The limit
    // then equals the trie's current count, and the first Add must throw.
    const TMeminfo meminfo("MemAvailable: 100000 kB\n");  // less than the margin
    TTrie trie;
    trie.SetNodeLimit(TMemoryBudget(meminfo.Path()).NodeLimit(trie.NodeCount()));
    EXPECT_THROW(trie.Add("a"), std::bad_alloc);
    // The refused insert leaves no trace of the word behind.
    EXPECT_FALSE(trie.Contains("a"));
}

// --- Every limit, read from a stand-in tree ------------------------------------

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A stand-in for "/" in a temporary folder, with files where the system has
// them; removed at the end of the test.
class TFakeRoot {
public:
    TFakeRoot() {
        char name[] = "/tmp/budget-root-XXXXXX";
        // mkdtemp creates the folder. On failure path_ stays empty, the EXPECT reports it, and the
        // destructor then skips removal.
        if (mkdtemp(name)) path_ = name;
        EXPECT_FALSE(path_.empty());
    }
    ~TFakeRoot() {
        std::error_code error;
        // The error_code overload keeps a failed cleanup from throwing out of a destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    TFakeRoot(const TFakeRoot&) = delete;
    TFakeRoot& operator=(const TFakeRoot&) = delete;
    void Write(const std::string& file, const std::string& text) const {
        // The file is given as a path from "/", such as "/proc/meminfo", so it is joined by string
        // concatenation. The / operator of std::filesystem::path would drop the root for an
        // absolute right side. create_directories makes the folders the file needs.
        const std::filesystem::path at = path_ + file;
        std::filesystem::create_directories(at.parent_path());
        std::ofstream(at) << text;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string Bytes(std::uint64_t bytes) {
    // A size written as the cgroup files hold it: decimal bytes and a newline.
    return std::to_string(bytes) + "\n";
}

using TFiles = std::vector<std::pair<std::string, std::string>>;

TFiles With(TFiles files, const TFiles& more) {
    // `files` is taken by copy and extended, so shared tables such as kMeminfo stay unchanged. The
    // order is kept, and since Write runs in that order, a later entry for the same path
    // overwrites an earlier one.
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// 8 GiB available: more than any cgroup below allows.
const TFiles kMeminfo{{"/proc/meminfo", "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n"}};
// A system on cgroup v2 alone, and a hybrid one with memory on v1.
const std::string kV2Mounts =
    "22 28 0:20 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "26 22 0:24 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
// On this hybrid layout the memory controller is a v1 mount at /sys/fs/cgroup/memory. The v2 mount
// at unified carries no memory limit.
const std::string kHybridMounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// Each line is hierarchy id, controllers and group path. Only the memory line, /session/job, names
// the v1 group whose files V1Groups writes.
const std::string kHybridGroups = "9:name=systemd:/\n4:memory:/session/job\n1:cpu:/\n0::/\n";
// A v2 group whose parent alone has a limit (2 GiB, 1.5 GiB used), under
// one with a looser limit; `leaf` and `parent` are what the group and the
// parent's memory.max say.
TFiles SessionGroups(const std::string& leaf, const std::string& parent) {
    // Worked rooms: the slice has 2 GiB less 1.5 GiB used, so 512 MiB. The user.slice above has 6
    // GiB less 2 GiB, so 4 GiB. With a 400 MiB leaf limit and 300 MiB used, the leaf's room is 100
    // MiB. The cases expect the least room along the path.
    const std::string slice = "/sys/fs/cgroup/user.slice/user-1000.slice";
    return With(kMeminfo, {{"/proc/self/cgroup", "0::/user.slice/user-1000.slice/app.scope\n"},
                           {"/proc/self/mountinfo", kV2Mounts},
                           {slice + "/app.scope/memory.max", leaf},
                           {slice + "/app.scope/memory.current", Bytes(300 * kMiB)},
                           {slice + "/memory.max", parent},
                           {slice + "/memory.current", Bytes(1536 * kMiB)},
                           {"/sys/fs/cgroup/user.slice/memory.max", Bytes(6 * kGiB)},
                           {"/sys/fs/cgroup/user.slice/memory.current", Bytes(2 * kGiB)}});
}
// A v1 memory group with `limit`, under parents with none.
TFiles V1Groups(const std::string& limit, const std::string& parentLimit) {
    // The leaf has its limit less 100 MiB used, so 600 MiB gives 500 MiB. The root's large value
    // is read as no limit, like both values in the "v1 without a limit" case.
    return With(kMeminfo,
                {{"/proc/self/cgroup", kHybridGroups},
                 {"/proc/self/mountinfo", kHybridMounts},
                 {"/sys/fs/cgroup/memory/session/job/memory.limit_in_bytes", limit},
                 {"/sys/fs/cgroup/memory/session/job/memory.usage_in_bytes", Bytes(100 * kMiB)},
                 {"/sys/fs/cgroup/memory/session/memory.limit_in_bytes", parentLimit},
                 {"/sys/fs/cgroup/memory/session/memory.usage_in_bytes", Bytes(3 * kGiB)},
                 {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
                 {"/sys/fs/cgroup/memory/memory.usage_in_bytes", Bytes(5 * kGiB)}});
}
// VmSize, 2000000 kB, comes off RLIMIT_AS, and VmData, 500000 kB, comes off RLIMIT_DATA in the
// cases. VmPeak plays no part in any expected room.
const std::string kStatus =
    "Name:\twordtrie\nVmPeak:\t 2100000 kB\nVmSize:\t 2000000 kB\nVmData:\t  500000 kB\n";
// A v2 group with 2 GiB of room.
const TFiles kRoomyGroup{{"/proc/self/cgroup", "0::/a\n"},
                         {"/sys/fs/cgroup/a/memory.max", Bytes(3 * kGiB)},
                         {"/sys/fs/cgroup/a/memory.current", Bytes(1 * kGiB)}};

struct TCase {
    const char* name = "";
    TFiles files = {};
    // nullopt means getrlimit reports no limit for that resource. The value is what RLIMIT_AS
    // answers in the test's lambda.
    std::optional<std::uint64_t> addressSpaceLimit = std::nullopt;  // getrlimit's
    std::optional<std::uint64_t> dataLimit = std::nullopt;
    std::uint64_t threadStacks = 0;  // kept for threads to come
    std::uint64_t mappedSpare = 0;   // node storage mapped but not in use
    // The expected room under each limit. An empty field means that limit is not expected to be
    // found.
    TMemoryBudget::TRooms rooms = {};
    // What RoomBytes should give: the least of the filled rooms, or nullopt when none is filled.
    std::optional<std::uint64_t> least = std::nullopt;
};

std::vector<TCase> Cases() {
    // kMeminfo's MemAvailable of 8388608 kB is 8 GiB.
    const std::uint64_t eight = 8 * kGiB;
    // Worked cases: RLIMIT_AS of 3 GiB less VmSize 2000000 kB. Stacks to come come off both
    // process limits but not off memory or a cgroup. With RLIMIT_AS at VmSize + 32 MiB, 64 MiB of
    // stacks stops the room at 0. In the container case the mount starts at /docker/abc, so
    // /docker/abc/job is read at /sys/fs/cgroup/job. The 64 MiB file at the full path must not be
    // read. In mountinfo, \040 stands for a space.
    return {
        {.name = "MemAvailable alone",
         .files = kMeminfo,
         .rooms = {.Available = eight},
         .least = eight},
        {.name = "v2: a limit on the parent only",
         .files = SessionGroups("max\n", Bytes(2 * kGiB)),
         .rooms = {.Available = eight, .Cgroup = 512 * kMiB},
         .least = 512 * kMiB},
        {.name = "v2: max all the way up but for a loose grandparent",
         .files = SessionGroups("max\n", "max\n"),
         .rooms = {.Available = eight, .Cgroup = 4 * kGiB},
         .least = 4 * kGiB},
        {.name = "v2: the group's own limit, tighter than its parent's",
         .files = SessionGroups(Bytes(400 * kMiB), Bytes(2 * kGiB)),
         .rooms = {.Available = eight, .Cgroup = 100 * kMiB},
         .least = 100 * kMiB},
        {.name = "v2 without mountinfo: the group under /sys/fs/cgroup",
         .files = With(kMeminfo, {{"/proc/self/cgroup", "0::/box\n"},
                                  {"/sys/fs/cgroup/box/memory.max", Bytes(1 * kGiB)},
                                  {"/sys/fs/cgroup/box/memory.current", Bytes(100 * kMiB)}}),
         .rooms = {.Available = eight, .Cgroup = 924 * kMiB},
         .least = 924 * kMiB},
        {.name = "v2 in a cgroup namespace: the limit on the group at the mount's top",
         .files = With(kMeminfo, {{"/proc/self/cgroup", "0::/\n"},
                                  {"/proc/self/mountinfo", kV2Mounts},
                                  {"/sys/fs/cgroup/memory.max", Bytes(1 * kGiB)},
                                  {"/sys/fs/cgroup/memory.current", Bytes(256 * kMiB)}}),
         .rooms = {.Available = eight, .Cgroup = 768 * kMiB},
         .least = 768 * kMiB},
        {.name = "v2 mounted from a group below the root, as a container sees it",
         .files =
             With(kMeminfo,
                  {{"/proc/self/cgroup", "0::/docker/abc/job\n"},
                   {"/proc/self/mountinfo",
                    "26 22 0:24 /docker/abc /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n"},
                   {"/sys/fs/cgroup/memory.max", Bytes(3 * kGiB)},
                   {"/sys/fs/cgroup/memory.current", Bytes(1 * kGiB)},
                   {"/sys/fs/cgroup/job/memory.max", "max\n"},
                   // Where the group would be if the mount began at the root.
                   {"/sys/fs/cgroup/docker/abc/job/memory.max", Bytes(64 * kMiB)}}),
         .rooms = {.Available = eight, .Cgroup = 2 * kGiB},
         .least = 2 * kGiB},
        {.name = "v1 with a limit, hybrid layout",
         .files = V1Groups(Bytes(600 * kMiB), "9223372036854771712\n"),
         .rooms = {.Available = eight, .Cgroup = 500 * kMiB},
         .least = 500 * kMiB},
        {.name = "v1 without a limit (4 KiB and 64 KiB pages)",
         .files = V1Groups("9223372036854771712\n", "9223372036854710272\n"),
         .rooms = {.Available = eight},
         .least = eight},
        {.name = "v1 shared with cpuset, mounted where mountinfo says",
         .files = With(kMeminfo,
                       {{"/proc/self/cgroup", "3:cpuset,memory:/jobs/7\n0::/\n"},
                        {"/proc/self/mountinfo",
                         "40 22 0:40 / /mnt/memory\\040groups rw - cgroup none rw,cpuset,memory\n"},
                        {"/mnt/memory groups/jobs/7/memory.limit_in_bytes", Bytes(1 * kGiB)},
                        {"/mnt/memory groups/jobs/7/memory.usage_in_bytes", Bytes(200 * kMiB)}}),
         .rooms = {.Available = eight, .Cgroup = 824 * kMiB},
         .least = 824 * kMiB},
        {.name = "a cgroup already past its limit",
         .files = With(kMeminfo, {{"/proc/self/cgroup", "0::/full\n"},
                                  {"/sys/fs/cgroup/full/memory.max", Bytes(1 * kGiB)},
                                  {"/sys/fs/cgroup/full/memory.current", Bytes(1280 * kMiB)}}),
         .rooms = {.Available = eight, .Cgroup = 0},
         .least = 0},
        {.name = "a cgroup limit whose usage cannot be read: the whole limit",
         .files = With(kMeminfo, {{"/proc/self/cgroup", "0::/new\n"},
                                  {"/sys/fs/cgroup/new/memory.max", Bytes(1 * kGiB)}}),
         .rooms = {.Available = eight, .Cgroup = 1 * kGiB},
         .least = 1 * kGiB},
        {.name = "RLIMIT_AS less VmSize",
         .files = With(kMeminfo, {{"/proc/self/status", kStatus}}),
         .addressSpaceLimit = 3 * kGiB,
         .rooms = {.Available = eight, .AddressSpace = 3 * kGiB - 2000000 * 1024},
         .least = 3 * kGiB - 2000000 * 1024},
        {.name = "RLIMIT_DATA less VmData",
         .files = With(kMeminfo, {{"/proc/self/status", kStatus}}),
         .dataLimit = 1 * kGiB,
         .rooms = {.Available = eight, .Data = 1 * kGiB - 500000 * 1024},
         .least = 1 * kGiB - 500000 * 1024},
        {.name = "RLIMIT_AS already past",
         .files = With(kMeminfo, {{"/proc/self/status", kStatus}}),
         .addressSpaceLimit = 1 * kGiB,
         .rooms = {.Available = eight, .AddressSpace = 0},
         .least = 0},
        {.name = "process limits without a status: the whole limits",
         .files = kMeminfo,
         .addressSpaceLimit = 1 * kGiB,
         .dataLimit = 2 * kGiB,
         .rooms = {.Available = eight, .AddressSpace = 1 * kGiB, .Data = 2 * kGiB},
         .least = 1 * kGiB},
        {.name = "the process limits less the stacks of threads to come",
         .files = With(kMeminfo, {{"/proc/self/status", kStatus}}),
         .addressSpaceLimit = 3 * kGiB,
         .dataLimit = 1 * kGiB,
         .threadStacks = 64 * kMiB,
         .rooms = {.Available = eight,
                   .AddressSpace = 3 * kGiB - 2000000 * 1024 - 64 * kMiB,
                   .Data = 1 * kGiB - 500000 * 1024 - 64 * kMiB},
         .least = 1 * kGiB - 500000 * 1024 - 64 * kMiB},
        {.name = "stacks to come do not count against memory",
         .files = With(kMeminfo, kRoomyGroup),
         .threadStacks = 64 * kMiB,
         .rooms = {.Available = eight, .Cgroup = 2 * kGiB},
         .least = 2 * kGiB},
        {.name = "stacks to come past a process limit",
         .files = With(kMeminfo, {{"/proc/self/status", kStatus}}),
         .addressSpaceLimit = 2000000 * 1024 + 32 * kMiB,
         .threadStacks = 64 * kMiB,
         .rooms = {.Available = eight, .AddressSpace = 0},
         .least = 0},
        // The spare node storage is in VmSize and VmData already: new nodes
        // there need no more, so it is room, counted once. Memory counts it
        // as the system does.
        {.name = "mapped node storage is room under the process limits, not under memory",
         .files = With(With(kMeminfo, kRoomyGroup), {{"/proc/self/status", kStatus}}),
         .addressSpaceLimit = 3 * kGiB,
         .dataLimit = 1 * kGiB,
         .mappedSpare = 300 * kMiB,
         .rooms = {.Available = eight,
                   .Cgroup = 2 * kGiB,
                   .AddressSpace = 3 * kGiB - 2000000 * 1024 + 300 * kMiB,
                   .Data = 1 * kGiB - 500000 * 1024 + 300 * kMiB},
         .least = 1 * kGiB - 500000 * 1024 + 300 * kMiB},
        {.name = "nothing to read and no process limit: no limit", .files = {}},
        {.name = "every limit at once: RLIMIT_DATA the tightest",
         .files = With(With(kMeminfo, kRoomyGroup), {{"/proc/self/status", kStatus}}),
         .addressSpaceLimit = 4 * kGiB,
         .dataLimit = 1 * kGiB,
         .rooms = {.Available = eight,
                   .Cgroup = 2 * kGiB,
                   .AddressSpace = 4 * kGiB - 2000000 * 1024,
                   .Data = 1 * kGiB - 500000 * 1024},
         .least = 1 * kGiB - 500000 * 1024},
        {.name = "every limit at once: MemAvailable the tightest",
         .files = With(kRoomyGroup, {{"/proc/meminfo", "MemAvailable: 307200 kB\n"},
                                     {"/proc/self/status", kStatus}}),
         .addressSpaceLimit = 4 * kGiB,
         .dataLimit = 2 * kGiB,
         .rooms = {.Available = 300 * kMiB,
                   .Cgroup = 2 * kGiB,
                   .AddressSpace = 4 * kGiB - 2000000 * 1024,
                   .Data = 2 * kGiB - 500000 * 1024},
         .least = 300 * kMiB},
    };
}

TEST(MemoryBudget, TheLeastRoomOfEveryLimitCounts) {
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so no file from one case is read by the next.
        const TFakeRoot root;
        for (const auto& [file, text] : c.files) root.Write(file, text);
        const TMemoryBudget budget(
            root.Path(),
            [&c](int resource) -> std::optional<std::uint64_t> {
                if (resource == RLIMIT_AS) return c.addressSpaceLimit;
                if (resource == RLIMIT_DATA) return c.dataLimit;
                ADD_FAILURE() << "asked for resource " << resource;
                return std::nullopt;
            },
            c.threadStacks);
        const TMemoryBudget::TRooms rooms = budget.Rooms(c.mappedSpare);
        EXPECT_EQ(rooms.Available, c.rooms.Available);
        EXPECT_EQ(rooms.Cgroup, c.rooms.Cgroup);
        EXPECT_EQ(rooms.AddressSpace, c.rooms.AddressSpace);
        EXPECT_EQ(rooms.Data, c.rooms.Data);
        // RoomBytes is the least of the four rooms. In "every limit at once: RLIMIT_DATA the
        // tightest" it is 1 GiB less 500000 kB, under the cgroup's 2 GiB and RLIMIT_AS's 4 GiB
        // less 2000000 kB.
        EXPECT_EQ(budget.RoomBytes(c.mappedSpare), c.least);
        // The margin comes off the least room.
        const std::size_t spareNodes = c.mappedSpare / sizeof(TNode);
        const std::uint64_t spare = std::uint64_t{spareNodes} * sizeof(TNode);
        const std::optional<std::uint64_t> least = budget.RoomBytes(spare);
        // In the RLIMIT_DATA case the least room is 561741824 bytes. Its eighth is under 128 MiB,
        // so 134217728 comes off, and 427524096 bytes are divided by sizeof(TNode) and added to
        // the 1000.
        EXPECT_EQ(budget.NodeLimit(1000, 1000 + spareNodes),
                  least ? 1000 + TMemoryBudget::SpendableBytes(*least) / sizeof(TNode) : kNoLimit);
    }
}

TEST(MemoryBudget, AMeminfoAloneSetsNoOtherLimit) {
    // Tests that set the available memory through a file are not tied to the
    // limits of the machine they run on.
    const TMeminfo meminfo("MemAvailable: 307200 kB\n");
    // A budget made from a meminfo path alone fills only Available. The host's rlimits and cgroups
    // stay out of it, so the comparison holds on any machine.
    const TMemoryBudget::TRooms rooms = TMemoryBudget(meminfo.Path()).Rooms();
    EXPECT_EQ(rooms, (TMemoryBudget::TRooms{.Available = 300 * kMiB}));
}

// --- The limits of the running program ----------------------------------------

// A size of /proc/self/status, in bytes, as the test reads it.
std::uint64_t StatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
    return 0;
}

struct TChild {
    std::vector<std::uint64_t> report;  // what it told
    int status = -1;                    // as waitpid gives it
};

// Runs `body` in a forked child, which tells the parent numbers through
// the function it is given.
template <typename TBody>
TChild RunChild(const TBody& body) {
    TChild child;
    int fds[2];
    // If pipe fails, the report is empty and status stays -1.
    if (pipe(fds) != 0) return child;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        body([&](std::uint64_t value) {
            // Each number goes down the pipe as 8 raw bytes. A short write ends the child with 2,
            // which the parent's exit check catches.
            if (write(fds[1], &value, sizeof value) != sizeof value) _exit(2);
        });
        // _exit keeps the child from running the parent's atexit handlers and static destructors,
        // gtest's among them.
        _exit(0);
    }
    // The parent closes its write end, so read sees end of file once the child exits instead of
    // blocking forever.
    close(fds[1]);
    std::uint64_t value;
    // A failed fork returns -1, and then nothing is read or waited on.
    while (pid > 0 && read(fds[0], &value, sizeof value) == sizeof value)
        child.report.push_back(value);
    close(fds[0]);
    if (pid > 0) waitpid(pid, &child.status, 0);
    return child;
}

TEST(MemoryBudget, FollowsTheDataLimitOfTheProcess) {
    // Lowered in a child: the test keeps its own limits.
    const TChild child = RunChild([](const auto& tell) {
        rlimit limit{};
        // Each early return leaves the report short of five numbers, and the parent skips instead
        // of failing.
        if (getrlimit(RLIMIT_DATA, &limit) != 0) return;
        const std::uint64_t wanted = StatusBytes("VmData:") + kGiB;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return;
        // The soft limit is set 1 GiB above the current data size, and only if the hard limit
        // allows it.
        limit.rlim_cur = wanted;
        if (setrlimit(RLIMIT_DATA, &limit) != 0) return;
        const TMemoryBudget budget;
        // VmData is read before and after Rooms, so together they bound the data size the budget
        // saw.
        const std::uint64_t before = StatusBytes("VmData:");
        const std::optional<std::uint64_t> room = budget.Rooms().Data;
        const std::uint64_t after = StatusBytes("VmData:");
        // The parent unpacks these five by position, so their order here must match the order
        // there.
        for (std::uint64_t value :
             {wanted, before, room.value_or(0), after, budget.RoomBytes().value_or(0)})
            tell(value);
    });
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    if (child.report.size() != 5) GTEST_SKIP() << "RLIMIT_DATA cannot be lowered here";
    const std::uint64_t limit = child.report[0], before = child.report[1], room = child.report[2],
                        after = child.report[3], least = child.report[4];
    // The data size while the budget read it was about what the test read
    // around it; the stacks of threads to come count as data too.
    const std::uint64_t stacks = TMemoryBudget::kThreadsAhead * TMemoryBudget::ThreadStackBytes();
    // The limit is VmData + 1 GiB, so the room plus the stacks kept back plus the data size should
    // come back to about the limit. The 1 MiB of slack on each side allows for the data size
    // moving between the reads.
    EXPECT_GE(room + stacks + std::max(before, after), limit - kMiB);
    EXPECT_LE(room + stacks + std::min(before, after), limit + kMiB);
    // RoomBytes is the least of the rooms, so it cannot exceed the Data room beyond the drift
    // between the two calls.
    EXPECT_LE(least, room + kMiB);
}

TEST(MemoryBudget, LeavesTheThreadsOfACommandTheirStacksUnderRlimitAs) {
#ifdef WORDTRIE_ASAN
    GTEST_SKIP() << "AddressSanitizer maps far more address space than the limit leaves";
#endif
    // Lowered in a child: the test keeps its own limits.
    const TChild child = RunChild([](const auto& tell) {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) != 0) return;
        // Half a GiB of address space above the current size.
        const std::uint64_t wanted = StatusBytes("VmSize:") + kGiB / 2;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return;
        limit.rlim_cur = wanted;
        if (setrlimit(RLIMIT_AS, &limit) != 0) return;
        // A command that takes all the room it is told of, margin and all,
        // but for a little the child maps besides.
        const std::uint64_t room = TMemoryBudget().Rooms().AddressSpace.value_or(0);
        tell(room);
        // The PROT_NONE, MAP_NORESERVE mapping counts against RLIMIT_AS but commits no memory. It
        // uses up the room told of, less 4 MiB for the child's own later mappings. A refused
        // mapping exits with 3, failing the parent's check.
        const std::size_t taken = room > 4 * kMiB ? room - 4 * kMiB : 0;
        if (taken > 0 && mmap(nullptr, taken, PROT_NONE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) == MAP_FAILED)
            _exit(3);
        // Then starts its threads, all at once.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        try {
            // Each thread waits on `go` until all have been made. A thread whose stack cannot be
            // mapped makes the constructor throw std::system_error, which is caught, so the count
            // told comes up short.
            for (int i = 0; i < TMemoryBudget::kThreadsAhead; ++i)
                threads.emplace_back([&go] { go.wait(false); });
        } catch (const std::system_error&) {
        }
        tell(threads.size());
        go = true;
        go.notify_all();
        // Every thread is joined before the body returns, because a std::thread destroyed while
        // still joinable calls std::terminate.
        for (std::thread& thread : threads) thread.join();
    });
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    if (child.report.size() != 2) GTEST_SKIP() << "RLIMIT_AS cannot be lowered here";
    EXPECT_GT(child.report[0], 0u);
    // Every one of kThreadsAhead threads started, so the stacks the budget kept back were enough
    // under the lowered RLIMIT_AS.
    EXPECT_EQ(child.report[1], std::uint64_t{TMemoryBudget::kThreadsAhead});
}

TEST(MemoryBudget, FollowsARealCgroupAndStopsTheSetBeforeTheKernelKills) {
    constexpr std::uint64_t kLimit = 600 * kMiB;
    const TCgroupLeaf leaf(kLimit);
    if (!leaf.WhyNot().empty()) GTEST_SKIP() << "no memory cgroup to test in: " << leaf.WhyNot();
    // The sanitizer's shadow memory is more than the margin allows for.
    constexpr bool kFill = !kPoolPoisoned;
    // The path is copied before the fork, so the child has its own string to pass to Enter.
    const std::string procs = leaf.Procs();
    const TChild child = RunChild([&](const auto& tell) {
        // A failed Enter returns with nothing told, which the parent's check on the report size
        // turns into a failure.
        if (!TCgroupLeaf::Enter(procs.c_str())) return;
        const TMemoryBudget budget;
        // The order of the four numbers is: cgroup room, least room, node limit, then least room
        // again after the trie is made.
        tell(budget.Rooms().Cgroup.value_or(0));
        tell(budget.RoomBytes().value_or(0));
        TTrie trie;
        // NodeLimit takes the trie's current count as the live nodes, and the limit is that count
        // plus what the spendable room holds.
        trie.SetNodeLimit(budget.NodeLimit(trie.NodeCount()));
        tell(trie.NodeLimit());
        tell(budget.RoomBytes().value_or(0));
        if (!kFill) return;
        // Random lines of 4,094 letters, as in a 64 MiB file of 16,384
        // lines: a node a letter.
        std::mt19937 random(7);
        std::string word(4094, 'a');
        try {
            for (;;) {
                for (char& ch : word) ch = static_cast<char>('a' + random() % 26);
                // Random words share almost no prefix, so each Add needs nearly 4094 new nodes.
                // The loop ends only when Add throws.
                trie.Add(word);
            }
        } catch (const std::bad_alloc&) {
            tell(trie.NodeCount());
        }
    });
    // A child killed by a signal means the kernel stopped it before the node limit did.
    ASSERT_TRUE(WIFEXITED(child.status))
        << "the child was killed by signal " << WTERMSIG(child.status)
        << " (the kernel's out-of-memory killer, most likely) in " << leaf.Dir();
    ASSERT_GE(child.report.size(), 4u) << "the child could not enter " << procs;
    const std::uint64_t cgroup = child.report[0], before = child.report[1], limit = child.report[2],
                        after = child.report[3];
    // The child's pages charged to the group since it entered are few.
    EXPECT_LE(cgroup, kLimit);
    // The room read in the cgroup can be at most the limit, and the child's own charged pages keep
    // it within 64 MiB under it.
    EXPECT_GE(cgroup, kLimit - 64 * kMiB);
    EXPECT_LE(before, cgroup);
    // The limit follows the room as it was when it was set.
    EXPECT_LE(limit, 1 + TMemoryBudget::SpendableBytes(before) / sizeof(TNode));
    EXPECT_GE(limit, 1 + TMemoryBudget::SpendableBytes(after) / sizeof(TNode));
    if (!kFill) return;
    ASSERT_EQ(child.report.size(), 5u);
    // The guard, not a refused mapping, stopped it: within the word that
    // did not fit.
    EXPECT_LE(child.report[4], limit);
    // The count must lie within one word of the limit. With a limit of 10,000,000, for example, it
    // is above 9,995,906 and at most 10,000,000. That shows the node limit threw, not an earlier
    // failed allocation.
    EXPECT_GT(child.report[4] + 4094, limit);
}

}  // namespace
}  // namespace wordtrie
