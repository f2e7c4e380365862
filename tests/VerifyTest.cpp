// The checker of the tree's rules bites: each rule broken on purpose is
// named, and a tree after every kind of operation passes.
#include <gtest/gtest.h>

#include <string>

#include "StoreTestAccess.h"
#include "TSurvivors.h"
#include "UTrie.h"

using namespace wordtrie;

namespace {

TStringList Lines(std::initializer_list<const char*> words) {
    TStringList list;
    for (const char* w : words) list.Add(w);
    return list;
}

}  // namespace

TEST(Verify, HoldsAfterEachKindOfOperation) {
    TTrie trie;
    EXPECT_EQ(trie.Verify(), "");
    trie.LoadFrom(Lines({"sky", "dry", "tea", "cat", "b", "ox", "bed", "bedz"}));
    EXPECT_EQ(trie.Verify(), "");
    EXPECT_TRUE(trie.Delete("cat"));
    EXPECT_EQ(trie.Verify(), "");
    EXPECT_TRUE(trie.Add("cab"));  // onto a node of the free list
    EXPECT_EQ(trie.Verify(), "");
    trie.FindWords();
    EXPECT_EQ(trie.Verify(), "");
    trie.Clear();
    EXPECT_EQ(trie.Verify(), "");
    // A reload over kept storage.
    trie.LoadFrom(Lines({"zz", "yy", "xx", "ab"}));
    trie.LoadFrom(Lines({"q"}));
    EXPECT_EQ(trie.Verify(), "");
}

TEST(Verify, NamesEachRuleBroken) {
    const struct {
        TTrieTestAccess::TBreak rule;
        const char* named;
    } cases[] = {
        {TTrieTestAccess::TBreak::MarkOrChild, "mark or child: node"},
        {TTrieTestAccess::TBreak::LinkInPool, "link in the pool: node 0"},
        {TTrieTestAccess::TBreak::OneParent, "one parent: node 1"},
        {TTrieTestAccess::TBreak::FreeNodeReachable, "free node not reachable: node"},
        {TTrieTestAccess::TBreak::UnusedZero, "unused storage is zero: from node"},
        {TTrieTestAccess::TBreak::LiveCount, "live nodes are the tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        TTrie trie;
        trie.LoadFrom(Lines({"cat", "dog"}));
        ASSERT_EQ(trie.Verify(), "");
        TTrieTestAccess::Break(trie, c.rule);
        const std::string found = trie.Verify();
        EXPECT_EQ(found.rfind(c.named, 0), 0u) << found;
        if (c.rule == TTrieTestAccess::TBreak::MarkOrChild) {
            EXPECT_NE(found.find("\"cat\""), std::string::npos) << found;
        }
    }
}

TEST(Verify, NamesTheSurvivorsOutOfOrder) {
    // The copy is checked on a pool of its own, read as Find words reads it.
    TNodePool pool;
    for (const char* w : {"b", "by", "bcd"}) Insert(pool, TNodePool::kRoot, w);
    TProgressMeter meter(nullptr, pool.LiveCount());
    TSurvivors survivors(pool, 100, meter);
    EXPECT_EQ(survivors.Check(), "");
    TSurvivorsTestAccess::Break(survivors);
    EXPECT_EQ(survivors.Check().rfind("children after their parent: entry 0", 0), 0u)
        << survivors.Check();
}
