// The node operations and the trie, case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "SetModel.h"
#include "StoreTestAccess.h"
#include "TNodePool.h"
#include "TStrings.h"
#include "UTrie.h"

using namespace wordtrie;
using Words = std::vector<std::string>;

namespace {

Words Listed(const TTrie& trie) {
    TStringList list;
    list.Add("stale line");  // ShowIn must empty the list first
    trie.ShowIn(list);
    return list.ToVector();
}

Words LinesOf(const TStrings& list) {
    Words lines;
    for (std::size_t i = 0; i < list.Count(); ++i) lines.emplace_back(list.Get(i));
    return lines;
}

TStringList ListOf(const Words& lines) {
    TStringList list;
    for (const auto& line : lines) list.Add(line);
    return list;
}

void AddAll(TTrie& trie, const Words& words) {
    for (const auto& w : words) trie.Add(w);
}

}  // namespace

// --- Nodes -------------------------------------------------------------------

TEST(Node, InsertCreatesOneNodePerLetterAndMarksOnlyTheLast) {
    TNodePool pool;
    const TNodeLink root = TNodePool::kRoot;
    EXPECT_TRUE(Insert(pool, root, "cat"));
    EXPECT_EQ(pool.LiveCount(), 4u);
    const TNodeLink c = pool[root].Children['c' - 'a'];
    const TNodeLink a = pool[c].Children['a' - 'a'];
    const TNodeLink t = pool[a].Children['t' - 'a'];
    ASSERT_NE(c, kNil);
    ASSERT_NE(a, kNil);
    ASSERT_NE(t, kNil);
    EXPECT_FALSE(pool[root].EndOfWord);
    EXPECT_FALSE(pool[c].EndOfWord);
    EXPECT_FALSE(pool[a].EndOfWord);
    EXPECT_TRUE(pool[t].EndOfWord);
    EXPECT_FALSE(pool[t].IsEmpty());

    EXPECT_TRUE(Insert(pool, root, "cat"));
    EXPECT_EQ(pool.LiveCount(), 4u);
}

TEST(Node, IsEmptyOnlyWithoutMarkAndChildren) {
    TNode node;
    EXPECT_TRUE(node.IsEmpty());
    node.EndOfWord = true;
    EXPECT_FALSE(node.IsEmpty());
    node.EndOfWord = false;
    node.Children[25] = 7;
    EXPECT_FALSE(node.IsEmpty());
}

TEST(Node, FreedNodesAreReused) {
    TNodePool pool;
    Insert(pool, TNodePool::kRoot, "abc");
    Remove(pool, TNodePool::kRoot, "abc");
    EXPECT_EQ(pool.LiveCount(), 1u);
    Insert(pool, TNodePool::kRoot, "xyz");
    // The three new nodes come from the free list, not from fresh storage.
    for (TNodeLink n = pool[TNodePool::kRoot].Children['x' - 'a']; n != kNil;) {
        EXPECT_LE(n, 3u);
        const TNode& node = pool[n];
        n = kNil;
        for (TNodeLink child : node.Children)
            if (child != kNil) n = child;
    }
}

TEST(Node, FilterOnASubtreeFreesItselfWhenLeftEmpty) {
    TNodePool pool;
    Insert(pool, TNodePool::kRoot, "tea");
    const TNodeLink t = pool[TNodePool::kRoot].Children['t' - 'a'];
    EXPECT_TRUE(Filter(pool, t, "t"));
    EXPECT_EQ(pool.LiveCount(), 1u);

    Insert(pool, TNodePool::kRoot, "by");
    const TNodeLink b = pool[TNodePool::kRoot].Children['b' - 'a'];
    EXPECT_FALSE(Filter(pool, b, "b"));
    // A path that already holds a filtered letter unmarks the whole subtree.
    EXPECT_TRUE(Filter(pool, b, "ab"));
}

// --- Remove --------------------------------------------------------------------

struct RemoveCase {
    const char* name;
    Words stored;
    std::string word;
    bool found;
    Words after;
    std::size_t nodesAfter;  // the root included
};

void PrintTo(const RemoveCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoveTest : public testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveTest, ResultWordsAndFreedNodes) {
    const RemoveCase& c = GetParam();
    TTrie trie;
    AddAll(trie, c.stored);
    EXPECT_EQ(trie.Delete(c.word), c.found);
    EXPECT_EQ(Listed(trie), c.after);
    EXPECT_EQ(trie.NodeCount(), c.nodesAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveTest,
    testing::Values(RemoveCase{"absent", {"cat"}, "dog", false, {"cat"}, 4},
                    RemoveCase{"longer_than_path", {"cat"}, "cats", false, {"cat"}, 4},
                    RemoveCase{"prefix_only", {"cat"}, "ca", true, {"cat"}, 4},
                    RemoveCase{"sibling_kept", {"cat", "car"}, "cat", true, {"car"}, 4},
                    RemoveCase{"marked_prefix_kept", {"ca", "cat"}, "cat", true, {"ca"}, 3},
                    RemoveCase{"whole_branch", {"cat"}, "cat", true, {}, 1},
                    RemoveCase{"inner_word", {"ca", "cat"}, "ca", true, {"cat"}, 4},
                    RemoveCase{
                        "branch_below_fork", {"b", "bcdef", "bx"}, "bcdef", true, {"b", "bx"}, 3},
                    RemoveCase{"empty_word", {"", "a"}, "", true, {"a"}, 2},
                    RemoveCase{"on_new_trie", {}, "a", false, {}, 1},
                    RemoveCase{"improper_upper", {"cat"}, "Cat", false, {"cat"}, 4},
                    RemoveCase{"improper_after_path", {"cat"}, "cat ", false, {"cat"}, 4},
                    RemoveCase{"improper_high_byte", {"cat"}, "ca\xff", false, {"cat"}, 4}),
    [](const auto& info) { return info.param.name; });

// --- Insert of improper words -------------------------------------------------

TEST(Trie, ImproperWordsAreRefusedAndChangeNothing) {
    const Words improper = {"Cat",
                            "c4t",
                            "c t",
                            " cat",
                            "cat\t",
                            "caf\xc3\xa9",
                            "\xd0\xba\xd0\xbe\xd1\x82",
                            std::string("ca\0t", 4),
                            "{",
                            "`",
                            "\x80"};
    for (const auto& word : improper) {
        SCOPED_TRACE(word);
        EXPECT_FALSE(IsProperWord(word));
        TTrie trie;
        trie.Add("cat");
        trie.Add(word);
        EXPECT_EQ(Listed(trie), Words{"cat"});
        EXPECT_EQ(trie.NodeCount(), 4u);
    }
    EXPECT_TRUE(IsProperWord(""));
    EXPECT_TRUE(IsProperWord("abcdefghijklmnopqrstuvwxyz"));
}

TEST(Trie, EveryByteOutsideTheLettersMakesAWordImproperWherever) {
    // Words are checked several bytes at a time: each byte value at each
    // place of a word longer than two such blocks, against the plain rule.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (std::size_t length : {1u, 7u, 8u, 9u, 16u, 19u}) {
        for (std::size_t at = 0; at < length; ++at) {
            for (int value = 0; value < 256; ++value) {
                std::string word;
                for (std::size_t i = 0; i < length; ++i) word += letters[(i * 7 + length) % 26];
                word[at] = static_cast<char>(value);
                const bool letter = value >= 'a' && value <= 'z';
                ASSERT_EQ(IsProperWord(word), letter)
                    << "length " << length << ", byte " << value << " at " << at;
            }
        }
    }
}

// --- Listing ---------------------------------------------------------------------

TEST(Trie, ShowInListsAscendingWithoutRepeats) {
    TTrie trie;
    EXPECT_EQ(Listed(trie), Words{});
    AddAll(trie, {"b", "abc", "a", "ab", "dog", "cat", "dog", "z", "zz"});
    EXPECT_EQ(Listed(trie), (Words{"a", "ab", "abc", "b", "cat", "dog", "z", "zz"}));
}

TEST(Trie, EmptyWordIsListedFirstAsAnEmptyLine) {
    TTrie trie;
    AddAll(trie, {"b", ""});
    EXPECT_EQ(Listed(trie), (Words{"", "b"}));
}

// --- Find words --------------------------------------------------------------------

struct FilterCase {
    const char* name;
    Words stored;
    Words after;
    std::size_t nodesAfter;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class FindWordsTest : public testing::TestWithParam<FilterCase> {};

TEST_P(FindWordsTest, KeepsWordsWithoutAOEAndFreesTheRest) {
    const FilterCase& c = GetParam();
    TTrie trie;
    AddAll(trie, c.stored);
    trie.FindWords();
    EXPECT_EQ(Listed(trie), c.after);
    EXPECT_EQ(trie.NodeCount(), c.nodesAfter);
    // The root is alive and works as on a new trie.
    trie.Add("sky");
    Words expected = c.after;
    expected.push_back("sky");
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(Listed(trie), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindWordsTest,
    testing::Values(
        FilterCase{"mixed", {"sky", "dry", "tea", "cat", "b", "ox"}, {"b", "dry", "sky"}, 8},
        FilterCase{"unmarked_prefix_freed", {"bed", "bedz"}, {}, 1},
        FilterCase{"shorter_word_kept", {"by", "byte"}, {"by"}, 3},
        FilterCase{"all_filtered", {"apple", "oe", "eee", "hello"}, {}, 1},
        FilterCase{"nothing_stored", {}, {}, 1},
        FilterCase{"several_letters", {"aoe", "zoo", "xyz"}, {"xyz"}, 4},
        FilterCase{"empty_word_survives", {"", "tea"}, {""}, 1},
        FilterCase{"filtered_last_letter", {"bcd", "bcda"}, {"bcd"}, 4}),
    [](const auto& info) { return info.param.name; });

// --- Clear and LoadFrom ------------------------------------------------------------

TEST(Trie, ClearKeepsOnlyTheEmptyWord) {
    TTrie trie;
    AddAll(trie, {"cat", "dog"});
    trie.Clear();
    EXPECT_EQ(Listed(trie), Words{});
    EXPECT_EQ(trie.NodeCount(), 1u);
    AddAll(trie, {"", "cat"});
    trie.Clear();
    EXPECT_EQ(Listed(trie), Words{""});
    trie.Add("owl");  // storage handed back by Clear is usable again
    EXPECT_EQ(Listed(trie), (Words{"", "owl"}));
}

TEST(Trie, LoadFromReplacesTheSetAndKeepsTheEmptyWord) {
    TTrie trie;
    AddAll(trie, {"zebra", ""});
    const TStringList lines = ListOf({"dog", "cat", "dog"});
    const TLoadReport report = trie.LoadFrom(lines);
    EXPECT_EQ(report.skipped, 0u);
    EXPECT_EQ(Listed(trie), (Words{"", "cat", "dog"}));
    EXPECT_EQ(lines.ToVector(), (Words{"dog", "cat", "dog"}));
}

TEST(Trie, LoadFromTakesEmptyLinesAsTheEmptyWord) {
    TTrie trie;
    trie.LoadFrom(ListOf({"dog", "", "cat"}));
    EXPECT_EQ(Listed(trie), (Words{"", "cat", "dog"}));
}

TEST(Trie, LoadFromSkipsImproperLinesAndReportsTheFirstFew) {
    Words lines;
    std::vector<std::size_t> improperAt;
    for (std::size_t i = 0; i < 30; ++i) {
        if (i % 2 == 0) {
            lines.push_back(std::string(1, static_cast<char>('a' + i % 26)));
        } else {
            lines.push_back(" x" + std::to_string(i));
            improperAt.push_back(i);
        }
    }
    TTrie trie;
    const TLoadReport report = trie.LoadFrom(ListOf(lines));
    EXPECT_EQ(report.skipped, 15u);
    ASSERT_EQ(report.firstSkipped.size(), TLoadReport::kKeptIndexes);
    EXPECT_TRUE(
        std::equal(report.firstSkipped.begin(), report.firstSkipped.end(), improperAt.begin()));
    EXPECT_EQ(Listed(trie).size(), 13u);  // 15 letters, 'a' and 'c' twice
}

// --- The text format of a line list ---------------------------------------------------

TEST(LineText, SplitsAtEveryKindOfBreak) {
    const struct {
        std::string text;
        Words lines;
    } cases[] = {
        {"", {}},
        {"\r\n", {""}},
        {"\n", {""}},
        {"\r", {""}},
        {"dog\r\ncat\r\ndog\r\n", {"dog", "cat", "dog"}},
        {"dog\ncat\ndog", {"dog", "cat", "dog"}},
        {"dog\rcat\r", {"dog", "cat"}},
        {"a\n\rb", {"a", "", "b"}},  // LF then a lone CR: two breaks
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\n\n", {"a", ""}},
        {"\xEF\xBB\xBFsky\r\n", {"sky"}},
        {"\xEF\xBB\xBF", {}},
        {"x\xEF\xBB\xBF", {"x\xEF\xBB\xBF"}},  // only a mark at the very start is skipped
        {std::string(" a\0b \t\n", 7), {std::string(" a\0b \t", 6)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        TStringList list;
        AppendLines(c.text, list);
        EXPECT_EQ(list.ToVector(), c.lines);
        // Split where the text lies, over lines that were there.
        TTextLines inPlace;
        inPlace.Take(std::string("old\nlines"));
        inPlace.Take(std::string(c.text));
        EXPECT_EQ(LinesOf(inPlace), c.lines);
    }
    TTextLines taken;
    EXPECT_THROW(taken.Add("more"), std::logic_error);
}

// A text of megabytes is split on several cores, each taking the lines that
// end in its share: the lines are those of one pass from the start however
// the shares fall, across a CR LF, inside a line longer than a share, after
// lines already in the list, and with the ends in 64 bits.
TEST(LineText, ABigTextSplitInPartsGivesTheLinesOfOnePass) {
    std::mt19937 rng(19);
    const auto randomText = [&](std::size_t bytes, const char* breaks, std::size_t longest) {
        std::string text = rng() % 2 ? "\xEF\xBB\xBF" : "";
        std::uniform_int_distribution<std::size_t> len(0, longest);
        const std::size_t kinds = std::char_traits<char>::length(breaks);
        while (text.size() < bytes) {
            text.append(len(rng), static_cast<char>('a' + rng() % 26));
            text += breaks[rng() % kinds];
        }
        return text;
    };
    const std::size_t mib = std::size_t{1} << 20;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"mixed breaks", randomText(3 * mib, "\r\n\r\n\r", 12)},
        {"CR LF only",
         [&] {
             std::string t;
             for (std::size_t i = 0; i < mib + 7; ++i) t += "\r\n";
             return t;
         }()},
        {"lone CRs", std::string(2 * mib + 3, '\r')},
        {"lone LFs, then an open line", std::string(2 * mib + 5, '\n') + "open"},
        {"lines longer than a share", randomText(5 * mib, "\n", 2 * mib)},
        {"one line", std::string(3 * mib, 'q')},
        {"ending in a CR", randomText(3 * mib, "\r\n", 30) + "tail\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Words expected = model::SplitLines(c.text);
        TStringList list;
        AppendLines(c.text, list);
        ASSERT_EQ(list.Count(), expected.size());
        EXPECT_TRUE(list.ToVector() == expected);
        // After a line already there.
        TStringList after;
        after.Add("first");
        AppendLines(c.text, after);
        ASSERT_EQ(after.Count(), expected.size() + 1);
        EXPECT_EQ(after.Get(0), "first");
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(after.Get(i + 1), expected[i]) << i;
        // With the ends in 64 bits from some way in.
        TStringList wide(mib);
        AppendLines(c.text, wide);
        EXPECT_TRUE(wide.ToVector() == expected);
        // Split where it lies, in parts, and loaded from there (a list of
        // words, not of megabyte lines): the same set.
        TTextLines inPlace;
        inPlace.Take(std::string(c.text));
        ASSERT_EQ(inPlace.Count(), expected.size());
        EXPECT_TRUE(LinesOf(inPlace) == expected);
        TTextLines wideInPlace;
        TTextLinesTestAccess::SetNarrowBytes(wideInPlace, mib);
        wideInPlace.Take(std::string(c.text));
        EXPECT_TRUE(LinesOf(wideInPlace) == expected);
        if (std::any_of(expected.begin(), expected.end(),
                        [](const std::string& line) { return line.size() > 100; }))
            continue;
        TTrie fromCopy, fromPlace;
        fromCopy.LoadFrom(list);
        fromPlace.LoadFrom(inPlace);
        EXPECT_TRUE(Listed(fromPlace) == Listed(fromCopy));
        TTrie fromWide;
        fromWide.LoadFrom(wideInPlace);
        EXPECT_TRUE(Listed(fromWide) == Listed(fromCopy));
    }
}

TEST(LineText, WritesCrLfAfterEveryLine) {
    EXPECT_EQ(JoinLines(ListOf({})), "");
    EXPECT_EQ(JoinLines(ListOf({""})), "\r\n");
    EXPECT_EQ(JoinLines(ListOf({"", "cat", "dog"})), "\r\ncat\r\ndog\r\n");
}
TEST(Trie, ContainsOnlyMarkedWords) {
    TTrie trie;
    EXPECT_FALSE(trie.Contains(""));
    AddAll(trie, {"cat", "cow"});
    for (const char* absent : {"", "c", "ca", "cats", "dog", "Cat", "c-t"})
        EXPECT_FALSE(trie.Contains(absent)) << absent;
    EXPECT_TRUE(trie.Contains("cat"));
    EXPECT_TRUE(trie.Contains("cow"));
    trie.Add("");
    EXPECT_TRUE(trie.Contains(""));
}

TEST(Trie, RunningOutOfNodesKeepsTheSetWhole) {
    TTrie trie;
    AddAll(trie, {"cat"});  // root, c, a, t
    trie.SetNodeLimit(6);
    EXPECT_THROW(trie.Add("cabin"), std::bad_alloc);  // needs b, i, n: one too many
    // The half-made branch is gone again: no node without a mark or a child.
    EXPECT_EQ(trie.NodeCount(), 4u);
    EXPECT_EQ(Listed(trie), Words{"cat"});
    trie.Add("cab");  // fits exactly
    EXPECT_EQ(trie.NodeCount(), 5u);
    EXPECT_EQ(Listed(trie), (Words{"cab", "cat"}));

    TStringList lines = ListOf({"sky", "dry", "fly"});
    EXPECT_THROW(trie.LoadFrom(lines), std::bad_alloc);
    // Room for one of the three words, whichever goes in first, and no
    // unmarked node of the next one left behind.
    const Words partial = Listed(trie);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_TRUE(partial[0] == "sky" || partial[0] == "dry" || partial[0] == "fly") << partial[0];
    EXPECT_EQ(trie.NodeCount(), 4u);
    trie.SetNodeLimit(static_cast<std::size_t>(-1));
    trie.LoadFrom(lines);
    EXPECT_EQ(Listed(trie), (Words{"dry", "fly", "sky"}));
}

TEST(LineText, ListsBeyondThirtyTwoBitOffsetsKeepEveryLine) {
    // A list that switches to 64-bit line ends after 10 bytes, as a real
    // one does after 4 GiB.
    TStringList wide(10);
    Words lines;
    for (int i = 0; i < 50; ++i) lines.push_back(std::string(static_cast<std::size_t>(i % 4), 'k'));
    for (const auto& line : lines) wide.Add(line);
    EXPECT_EQ(wide.ToVector(), lines);
    EXPECT_EQ(wide.Count(), 50u);
    EXPECT_EQ(wide.Offset(49), wide.TotalBytes() - 1);
    wide.Clear();
    wide.Add("sky");
    EXPECT_EQ(wide.ToVector(), Words{"sky"});
}

TEST(LineText, ListsKeepTheirLinesWhenSpareMemoryGoesBack) {
    // Big enough for storage of its own; then fewer lines, the spare memory
    // given back, and the list grown again over it.
    TStringList list;
    for (int i = 0; i < 300000; ++i) list.Add("abcdefgh");
    list.Clear();
    Words lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back(std::string(static_cast<std::size_t>(i % 9), 'x'));
    for (const auto& line : lines) list.Add(line);
    list.ReleaseSpare();
    EXPECT_EQ(list.ToVector(), lines);
    for (int i = 0; i < 400000; ++i) {
        lines.push_back(std::to_string(i));
        list.Add(lines.back());
    }
    list.ReleaseSpare();
    EXPECT_EQ(list.ToVector(), lines);
}

TEST(LineText, OneLineInOrOutAnywhereKeepsEveryOtherLine) {
    // Narrow ends, and ends that turn 64-bit part way (after 40 bytes, as a
    // real list does after 4 GiB), against a vector of the same lines.
    for (const std::size_t narrowBytes : {TStringList::kNarrowBytes, std::size_t{40}}) {
        SCOPED_TRACE(narrowBytes);
        TStringList list(narrowBytes);
        Words model;
        std::mt19937 rng(23);
        for (int step = 0; step < 400; ++step) {
            const std::size_t count = model.size();
            if (count == 0 || rng() % 3 != 0) {
                const std::size_t at = rng() % (count + 1);
                const std::string line(rng() % 5, static_cast<char>('a' + rng() % 26));
                list.Insert(at, line);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), line);
            } else {
                const std::size_t at = rng() % count;
                list.Erase(at);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
            ASSERT_EQ(list.ToVector(), model) << "step " << step;
            ASSERT_EQ(list.Count() ? list.Offset(list.Count() - 1) + model.back().size() : 0,
                      list.TotalBytes());
        }
    }
}

// Faulting pages in ahead, on several cores, changes nothing they hold: in a
// big block of the store's own, part written and part fresh, and inside a
// buffer of the ordinary heap, from bounds on no page boundary.
TEST(LineText, PagesFaultedInAheadKeepWhatTheyHold) {
    constexpr std::size_t kBytes = std::size_t{40} << 20;
    char* const block = static_cast<char*>(memory::MapBig(kBytes));
    for (std::size_t i = 0; i < kBytes / 2; ++i) block[i] = static_cast<char>(i % 251 + 1);
    memory::FaultIn(block + 3, kBytes - 5);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kBytes; ++i)
        wrong += block[i] != (i < kBytes / 2 ? static_cast<char>(i % 251 + 1) : 0);
    memory::UnmapBig(block, kBytes);
    EXPECT_EQ(wrong, 0u);
    std::vector<char> heap(kBytes / 2);
    for (std::size_t i = 0; i < heap.size(); ++i) heap[i] = static_cast<char>(i % 13);
    memory::FaultIn(heap.data() + 1, heap.size() - 2);
    wrong = 0;
    for (std::size_t i = 0; i < heap.size(); ++i) wrong += heap[i] != static_cast<char>(i % 13);
    EXPECT_EQ(wrong, 0u);
}

TEST(LineText, ListsAreTheSameOnlyWithTheSameLines) {
    const auto list = [](const Words& lines, std::size_t narrowBytes = TStringList::kNarrowBytes) {
        TStringList l(narrowBytes);
        for (const auto& line : lines) l.Add(line);
        return l;
    };
    const struct {
        const char* name;
        Words a, b;
        bool same;
    } cases[] = {
        {"both_empty", {}, {}, true},
        {"same", {"", "ab", "c"}, {"", "ab", "c"}, true},
        {"same_bytes_split_elsewhere", {"ab", "c"}, {"a", "bc"}, false},
        {"one_more_empty_line", {"ab"}, {"ab", ""}, false},
        {"one_letter_differs", {"ab", "cd"}, {"ab", "ce"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list(c.a).SameLines(list(c.b)), c.same);
        // Ends in 64 bits on one side only, or on both.
        EXPECT_EQ(list(c.a, 1).SameLines(list(c.b)), c.same);
        EXPECT_EQ(list(c.a, 1).SameLines(list(c.b, 1)), c.same);
    }
    // Big enough to be compared in parts: a change in the last part, in
    // the text and in the ends alone.
    Words big;
    for (int i = 0; i < 3000000; ++i) big.push_back(std::to_string(i));
    const TStringList whole = list(big);
    EXPECT_TRUE(whole.SameLines(list(big)));
    Words changed = big;
    changed.back().back() = 'x';
    EXPECT_FALSE(whole.SameLines(list(changed)));
    changed = big;
    changed[changed.size() - 2] += changed.back()[0];
    changed.back().erase(0, 1);
    EXPECT_FALSE(whole.SameLines(list(changed)));
}

TEST(LineText, LowerBoundFindsAWordsPlaceInASortedList) {
    const TStringList list = ListOf({"", "b", "ba", "c"});
    const std::pair<const char*, std::size_t> cases[] = {{"", 0},   {"a", 1}, {"b", 1}, {"ba", 2},
                                                         {"bb", 3}, {"c", 3}, {"d", 4}};
    for (const auto& [word, at] : cases) EXPECT_EQ(LowerBound(list, word), at) << word;
}
