// How far the set may grow: MemAvailable read from a stand-in for
// /proc/meminfo, the margin kept, and the node limit that follows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

#include "TMemoryBudget.h"
#include "UNode.h"
#include "UTrie.h"

namespace wordtrie {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// A file in the format of /proc/meminfo, removed at the end of the test.
class TMeminfo {
public:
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
    EXPECT_EQ(TMemoryBudget(meminfo.Path()).AvailableBytes(), 4194304 * std::uint64_t{1024});
}

TEST(MemoryBudget, NoLimitWhenTheSystemDoesNotSay) {
    // A kernel before MemAvailable, and a system without /proc.
    const TMeminfo old("MemTotal:        8048576 kB\nMemFree:          123456 kB\n");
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
    for (const TCase& c :
         {TCase{0, 0}, TCase{100 * kMiB, 0}, TCase{128 * kMiB, 0}, TCase{200 * kMiB, 72 * kMiB},
          TCase{1024 * kMiB, 896 * kMiB}, TCase{8192 * kMiB, 7168 * kMiB}})
        EXPECT_EQ(TMemoryBudget::SpendableBytes(c.available), c.spendable) << c.available;
}

TEST(MemoryBudget, TheLimitAddsWhatTheSpendableMemoryHoldsToTheLiveNodes) {
    // 128 MiB of margin and room for 1,000 nodes more.
    const std::uint64_t available = 128 * kMiB + 1000 * sizeof(TNode);
    const TMeminfo meminfo("MemAvailable: " + std::to_string(available / 1024) + " kB\n");
    const std::size_t more = (available / 1024 * 1024 - 128 * kMiB) / sizeof(TNode);
    EXPECT_GE(more, 990u);
    EXPECT_LE(more, 1000u);
    const TMemoryBudget budget(meminfo.Path());
    EXPECT_EQ(budget.NodeLimit(1), 1 + more);
    EXPECT_EQ(budget.NodeLimit(5000000), 5000000 + more);
}

TEST(MemoryBudget, TheLimitStopsAnInsertPastIt) {
    const TMeminfo meminfo("MemAvailable: 100000 kB\n");  // less than the margin
    TTrie trie;
    trie.SetNodeLimit(TMemoryBudget(meminfo.Path()).NodeLimit(trie.NodeCount()));
    EXPECT_THROW(trie.Add("a"), std::bad_alloc);
    EXPECT_FALSE(trie.Contains("a"));
}

}  // namespace
}  // namespace wordtrie
