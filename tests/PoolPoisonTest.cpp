// In sanitizer builds the node pool lets AddressSanitizer see which nodes
// are not in use: following a stale link must stop the program there.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TNodePool.h"

using namespace wordtrie;

namespace {

// Reads a node so that the compiler cannot drop the read.
void Touch(const TNodePool& pool, TNodeLink link) {
    const volatile bool mark = pool[link].EndOfWord;
    std::fprintf(stderr, "read %d\n", mark ? 1 : 0);
}

TNodeLink Follow(const TNodePool& pool, std::string_view word) {
    TNodeLink link = TNodePool::kRoot;
    for (char ch : word) link = pool[link].Children[ch - 'a'];
    return link;
}

constexpr const char* kCaught = "use-after-poison|outside the node pool";

class PoolPoison : public testing::Test {
protected:
    void SetUp() override {
        if (!kPoolPoisoned) GTEST_SKIP() << "needs an AddressSanitizer build (build-san)";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

}  // namespace

TEST_F(PoolPoison, FollowingALinkToAFreedNodeIsCaught) {
    TNodePool pool;
    Insert(pool, TNodePool::kRoot, "cat");
    Insert(pool, TNodePool::kRoot, "dog");
    const TNodeLink t = Follow(pool, "cat");
    const TNodeLink c = Follow(pool, "c");
    Touch(pool, t);  // alive: fine
    Remove(pool, TNodePool::kRoot, "cat");
    EXPECT_DEATH(Touch(pool, t), kCaught);
    EXPECT_DEATH(Touch(pool, c), kCaught);
    Touch(pool, Follow(pool, "dog"));  // the others are still fine
}

TEST_F(PoolPoison, AReusedNodeIsUsableAndTheRestOfTheFreeListIsNot) {
    TNodePool pool;
    Insert(pool, TNodePool::kRoot, "abc");
    const TNodeLink a = Follow(pool, "a");
    const TNodeLink c = Follow(pool, "abc");
    Remove(pool, TNodePool::kRoot, "abc");
    Insert(pool, TNodePool::kRoot, "x");  // takes one node of the free list
    const TNodeLink x = Follow(pool, "x");
    Touch(pool, x);
    for (TNodeLink stale : {a, c}) {
        if (stale != x) {
            EXPECT_DEATH(Touch(pool, stale), kCaught);
        }
    }
}

TEST_F(PoolPoison, FreedNodesArePoisonedAfterTheStorageGrew) {
    TNodePool pool;
    Insert(pool, TNodePool::kRoot, "qwerty");
    const TNodeLink y = Follow(pool, "qwerty");
    // Far more nodes than the first mapping holds: it grows, and may move.
    std::string word(8, 'a');
    for (int i = 0; i < 60000; ++i) {
        for (int k = 0, n = i; k < 8; ++k, n /= 26) word[k] = static_cast<char>('a' + n % 26);
        Insert(pool, TNodePool::kRoot, word);
    }
    ASSERT_GT(pool.LiveCount(), 60000u);
    Touch(pool, y);
    Remove(pool, TNodePool::kRoot, "qwerty");
    EXPECT_DEATH(Touch(pool, y), kCaught);
    EXPECT_DEATH(Touch(pool, static_cast<TNodeLink>(pool.LiveCount() + 7)), kCaught);
}

TEST_F(PoolPoison, LinksPastTheUsedStorageAreCaught) {
    TNodePool pool;
    Insert(pool, TNodePool::kRoot, "sky");
    const TNodeLink k = Follow(pool, "sk");
    EXPECT_DEATH(Touch(pool, static_cast<TNodeLink>(pool.LiveCount() + 5)), kCaught);
    // Clear hands all storage back: every old link is stale.
    pool.FreeAllButRoot();
    EXPECT_DEATH(Touch(pool, k), kCaught);
}
