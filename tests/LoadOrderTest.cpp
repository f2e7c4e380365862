// Loading builds the tree from the lines in sorted order, and Find words
// builds the survivors into fresh storage: both must give exactly what the
// lines one by one, in file order, and the filter in place give.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "StoreTestAccess.h"
#include "TNodePool.h"
#include "TStrings.h"
#include "TWorkers.h"
#include "UTrie.h"

using namespace wordtrie;
using Words = std::vector<std::string>;

namespace {

Words Listed(const TTrie& trie) {
    TStringList list;
    trie.ShowIn(list);
    return list.ToVector();
}

// What the last load counted under each first two letters, which the
// listing's parts are cut by, is what the set holds there.
void ExpectCountsOfTheSet(TTrie& trie) {
    const std::optional<TLettersListed>& counted = TTrieTestAccess::Listed(trie);
    ASSERT_TRUE(counted.has_value());
    TLettersListed set;
    for (const std::string& word : Listed(trie))
        if (!word.empty()) set.Count(word);
    EXPECT_EQ(counted->lines, set.lines);
    EXPECT_EQ(counted->bytes, set.bytes);
}

// One node per distinct non-empty prefix, and the root.
std::size_t NodesFor(const Words& words) {
    std::set<std::string> prefixes;
    for (const auto& w : words)
        for (std::size_t n = 1; n <= w.size(); ++n) prefixes.insert(w.substr(0, n));
    return prefixes.size() + 1;
}

// The same set and nodes as inserting the lines one by one, in file order,
// and the listing built with the tree is what ShowIn lists, with or without
// the empty word, which a load keeps.
void ExpectSameAsFileOrder(const Words& lines) {
    TStringList list;
    for (const auto& line : lines) list.Add(line);
    TTrie loaded, oneByOne;
    loaded.Add("zzz");  // replaced by the load
    TStringList listing;
    listing.Add("stale");
    const TLoadReport report = loaded.LoadFrom(list, nullptr, &listing);
    EXPECT_EQ(listing.ToVector(), Listed(loaded));
    TTrie withEmpty;
    withEmpty.Add("");
    withEmpty.LoadFrom(list, nullptr, &listing);
    EXPECT_EQ(listing.ToVector(), Listed(withEmpty));
    EXPECT_EQ(listing.Count() == 0 ? "none" : listing.Get(0), "");
    TLoadReport expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        oneByOne.Add(lines[i]);
        if (IsProperWord(lines[i])) continue;
        ++expected.skipped;
        if (expected.firstSkipped.size() < TLoadReport::kKeptIndexes)
            expected.firstSkipped.push_back(i);
    }
    const Words listed = Listed(loaded);
    EXPECT_EQ(listed, Listed(oneByOne));
    EXPECT_EQ(loaded.NodeCount(), oneByOne.NodeCount());
    EXPECT_EQ(loaded.NodeCount(), NodesFor(listed));
    EXPECT_EQ(report.skipped, expected.skipped);
    EXPECT_EQ(report.firstSkipped, expected.firstSkipped);
    // The tree stays usable for the other operations.
    TTrie filtered;
    for (const auto& w : listed) filtered.Add(w);
    loaded.FindWords();
    filtered.FindWords();
    EXPECT_EQ(Listed(loaded), Listed(filtered));
}

// Random lines: few letters and short words so prefixes and repeats are
// common; now and then an empty line, an improper line or a long word.
Words RandomLines(std::mt19937& rng, std::size_t count, int letters) {
    Words lines;
    std::uniform_int_distribution<int> len(0, 7), letter(0, letters - 1), odd(0, 40);
    for (std::size_t i = 0; i < count; ++i) {
        std::string w(static_cast<std::size_t>(len(rng)), ' ');
        for (char& ch : w) ch = static_cast<char>('a' + letter(rng));
        switch (odd(rng)) {
            case 0:
                w += 'Q';
                break;
            case 1:
                w = std::string(static_cast<std::size_t>(20 + len(rng)), 'b') + w;
                break;
            case 2:
                w.clear();
                break;
            default:
                break;
        }
        lines.push_back(w);
    }
    return lines;
}

}  // namespace

TEST(LoadOrder, RandomListsGiveTheSameSetAsFileOrder) {
    std::mt19937 rng(20261216);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 3000)(rng);
        const int letters = std::uniform_int_distribution<int>(1, 26)(rng);
        Words lines = RandomLines(rng, count, letters);
        ExpectSameAsFileOrder(lines);
        // The same lines sorted (a saved file), and sorted backwards.
        std::sort(lines.begin(), lines.end());
        ExpectSameAsFileOrder(lines);
        std::reverse(lines.begin(), lines.end());
        ExpectSameAsFileOrder(lines);
        if (testing::Test::HasFailure()) return;
    }
}

TEST(LoadOrder, ShapesThatStressTheSort) {
    const struct {
        const char* name;
        Words lines;
    } cases[] = {
        {"nothing", {}},
        {"only_empty_lines", {"", "", ""}},
        {"only_improper", {"A", " b", "c\r"}},
        {"one_letter_words", {"z", "a", "z", "m", "a", ""}},
        {"sorted_but_the_last", {"a", "b", "c", "d", "ab"}},
        {"sorted_with_improper_between", {"a", "B", "b", "bb", "Bb", "c"}},
        {"repeats", Words(500, "same")},
        {"prefix_chain", {"abcdef", "abcde", "abcd", "abc", "ab", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameAsFileOrder(c.lines);
    }
    // One bucket with long shared beginnings, in a shuffled order.
    Words lines;
    std::mt19937 rng(5);
    const std::string stem(300, 'x');
    for (int i = 0; i < 2000; ++i)
        lines.push_back("zz" + stem.substr(0, rng() % 300) + static_cast<char>('a' + rng() % 3));
    std::shuffle(lines.begin(), lines.end(), rng);
    ExpectSameAsFileOrder(lines);
}

TEST(LoadOrder, SortWordsOrdersAsMemcmp) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const Words words = RandomLines(rng, rng() % 2000, 1 + static_cast<int>(rng() % 4));
        std::vector<std::string_view> views(words.begin(), words.end());
        SortWords(views);
        Words expected = words;
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(Words(views.begin(), views.end()), expected) << round;
    }
    // Past a shared beginning, with any byte after it (as memcmp orders
    // them, unsigned), and a word that is the beginning alone; few words, a
    // split by the first byte, and too many to split.
    for (const std::size_t count : {std::size_t{40}, std::size_t{3000}, std::size_t{70000}}) {
        SCOPED_TRACE(count);
        Words words{"abc"};
        while (words.size() < count) {
            std::string w = "abc";
            for (std::size_t n = rng() % 12; n > 0; --n) w += static_cast<char>(1 + rng() % 255);
            words.push_back(w);
        }
        std::shuffle(words.begin(), words.end(), rng);
        std::vector<std::string_view> views(words.begin(), words.end());
        SortWords(views, 3);
        Words expected = words;
        std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            return std::memcmp(a.data(), b.data(), std::min(a.size(), b.size())) < 0 ||
                   (a.size() < b.size() && a.compare(0, a.size(), b, 0, a.size()) == 0);
        });
        ASSERT_EQ(Words(views.begin(), views.end()), expected);
    }
    // Many copies of one long word: the recursion must not follow its length.
    const Words same(200, std::string(50000, 'k'));
    std::vector<std::string_view> views(same.begin(), same.end());
    SortWords(views);
    EXPECT_EQ(Words(views.begin(), views.end()), same);
}

// Every node limit up to what the load needs: a failed load throws, leaves
// whole words of the list only and no node without a mark or a child, and
// the trie works afterwards.
TEST(LoadOrder, RunningOutOfNodesLeavesAConsistentTree) {
    std::mt19937 rng(3);
    for (bool sorted : {false, true}) {
        Words lines = RandomLines(rng, 60, 6);
        if (sorted) std::sort(lines.begin(), lines.end());
        TStringList list;
        for (const auto& line : lines) list.Add(line);
        const std::set<std::string> all(lines.begin(), lines.end());
        TTrie full;
        full.LoadFrom(list);
        const std::size_t needed = full.NodeCount();
        for (std::size_t limit = 1; limit <= needed; ++limit) {
            SCOPED_TRACE(testing::Message() << "sorted " << sorted << ", limit " << limit);
            TTrie trie;
            trie.Add("qq");
            trie.SetNodeLimit(limit);
            bool threw = false;
            try {
                trie.LoadFrom(list);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            EXPECT_EQ(threw, limit < needed);
            const Words partial = Listed(trie);
            for (const auto& w : partial) EXPECT_TRUE(all.contains(w)) << w;
            EXPECT_EQ(trie.NodeCount(), NodesFor(partial));
            EXPECT_LE(trie.NodeCount(), limit);
            trie.SetNodeLimit(static_cast<std::size_t>(-1));
            trie.LoadFrom(list);
            EXPECT_EQ(Listed(trie), Listed(full));
            if (testing::Test::HasFailure()) return;
        }
    }
}

// A list that runs out of nodes keeps the words its lines sorted keep, also
// when its first lines come in order and the nodes run out among them.
TEST(LoadOrder, OutOfNodesAListKeepsWhatItsLinesSortedKeep) {
    std::mt19937 rng(12);
    std::vector<Words> lists{{"b", "bcdef", "a"}};
    for (int round = 0; round < 10; ++round) {
        Words lines = RandomLines(rng, 50, 5);
        std::sort(lines.begin(), lines.begin() + 40);  // in order, then not
        lists.push_back(lines);
    }
    for (const Words& lines : lists) {
        Words ordered = lines;
        std::sort(ordered.begin(), ordered.end());
        TStringList list, sorted;
        for (const auto& line : lines) list.Add(line);
        for (const auto& line : ordered) sorted.Add(line);
        TTrie full;
        full.LoadFrom(list);
        for (std::size_t limit = 1; limit < full.NodeCount(); ++limit) {
            SCOPED_TRACE(testing::Message() << lines.front() << "..., limit " << limit);
            TTrie fromList, fromSorted;
            fromList.SetNodeLimit(limit);
            fromSorted.SetNodeLimit(limit);
            EXPECT_THROW(fromList.LoadFrom(list), std::bad_alloc);
            EXPECT_THROW(fromSorted.LoadFrom(sorted), std::bad_alloc);
            EXPECT_EQ(Listed(fromList), Listed(fromSorted));
            EXPECT_EQ(fromList.Verify(), "");
            if (testing::Test::HasFailure()) return;
        }
    }
}

// With no room for a copy of the survivors, Find words filters in place:
// the same set and nodes either way.
TEST(LoadOrder, FindWordsWithoutRoomForACopy) {
    std::mt19937 rng(8);
    for (int round = 0; round < 20; ++round) {
        TStringList list;
        for (const auto& line : RandomLines(rng, 400, 1 + round % 26)) list.Add(line);
        TTrie roomy, tight;
        roomy.LoadFrom(list);
        tight.LoadFrom(list);
        tight.SetNodeLimit(tight.NodeCount() + static_cast<std::size_t>(round % 3));
        roomy.FindWords();
        tight.FindWords();
        const Words kept = Listed(roomy);
        EXPECT_EQ(Listed(tight), kept);
        EXPECT_EQ(tight.NodeCount(), roomy.NodeCount());
        EXPECT_EQ(roomy.NodeCount(), NodesFor(kept));
        for (const auto& w : kept) EXPECT_EQ(w.find_first_of("aoe"), std::string::npos) << w;
    }
}

// Paths without a filtered letter that hold no kept word: the copy reads
// far more nodes than it keeps, gives up, and the filter runs in place.
TEST(LoadOrder, FindWordsOverLongDeadPaths) {
    std::mt19937 rng(29);
    const std::string consonants = "bcdfghjklmnpqrstvwxyz";
    Words lines;
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        for (int n = 0; n < 30; ++n) w += consonants[rng() % consonants.size()];
        lines.push_back(w + "a");
    }
    lines.insert(lines.end(), {"sky", "dry", "tea", "b"});
    TStringList list;
    for (const auto& line : lines) list.Add(line);
    TTrie trie;
    trie.LoadFrom(list);
    trie.FindWords();
    EXPECT_EQ(Listed(trie), (Words{"b", "dry", "sky"}));
    EXPECT_EQ(trie.NodeCount(), NodesFor(Listed(trie)));
}

// A load builds over the nodes of the tree before it: whatever they held
// must not show through, and what the new tree leaves over reads as zero
// again (how much memory goes back, the memory test and the bench measure).
TEST(LoadOrder, ALoadOverABiggerTreeStartsClean) {
    std::mt19937 rng(23);
    TStringList big, small;
    for (const auto& line : RandomLines(rng, 60000, 26)) big.Add(line + "qqqqqqqq");
    const Words smallLines = RandomLines(rng, 300, 26);
    for (const auto& line : smallLines) small.Add(line);
    std::set<std::string> smallSet;
    for (const auto& line : smallLines)
        if (IsProperWord(line)) smallSet.insert(line);

    TTrie trie;
    trie.LoadFrom(big);
    const std::size_t bigNodes = trie.NodeCount();
    trie.LoadFrom(small);
    EXPECT_EQ(Listed(trie), Words(smallSet.begin(), smallSet.end()));
    EXPECT_EQ(trie.NodeCount(), NodesFor(Listed(trie)));
    EXPECT_EQ(trie.Verify(), "");

    // Nodes made after the load, from storage the old tree used, are clean.
    std::set<std::string> expected = smallSet;
    for (int i = 0; i < 2000; ++i) {
        std::string word;
        for (int n = 0; n < 12; ++n) word += static_cast<char>('a' + rng() % 26);
        trie.Add(word);
        expected.insert(word);
    }
    EXPECT_EQ(Listed(trie), Words(expected.begin(), expected.end()));
    EXPECT_EQ(trie.NodeCount(), NodesFor(Listed(trie)));

    // A load cut short by the node limit also leaves a clean tree and storage.
    trie.LoadFrom(big);
    trie.SetNodeLimit(bigNodes / 3);
    EXPECT_THROW(trie.LoadFrom(big), std::bad_alloc);
    EXPECT_EQ(trie.Verify(), "");
    trie.SetNodeLimit(static_cast<std::size_t>(-1));
    trie.LoadFrom(small);
    EXPECT_EQ(Listed(trie), Words(smallSet.begin(), smallSet.end()));
    EXPECT_EQ(trie.NodeCount(), NodesFor(Listed(trie)));
}

// The survivors' copy needs a mapping of its own: when the system refuses
// it, Find words filters in place instead of failing.
TEST(LoadOrder, FindWordsFiltersInPlaceWhenTheSurvivorsGetNoStorage) {
    std::mt19937 rng(29);
    TStringList list;
    for (const auto& line : RandomLines(rng, 5000, 26)) list.Add(line);
    TTrie copied, refused;
    copied.LoadFrom(list);
    refused.LoadFrom(list);
    copied.FindWords();
    TNodePoolTestAccess::RefuseMappings(1);
    EXPECT_NO_THROW(refused.FindWords());
    TNodePoolTestAccess::RefuseMappings(0);
    EXPECT_EQ(Listed(refused), Listed(copied));
    EXPECT_EQ(refused.NodeCount(), copied.NodeCount());
    EXPECT_EQ(refused.Verify(), "");
}

// A long list in order, built in one pass: the same set and nodes as one by
// one, with the listing, the empty word, repeats and improper lines among
// the words, again over its own kept storage, and with a node limit that
// stops the build part way.
TEST(LoadOrder, ALongSortedListInOnePass) {
    std::mt19937 rng(77);
    Words lines = RandomLines(rng, 150000, 26);
    lines.push_back("");
    for (int i = 0; i < 50; ++i) lines.push_back("mmm");
    std::sort(lines.begin(), lines.end());
    TStringList list;
    for (const auto& line : lines) list.Add(line);
    TTrie oneByOne;
    for (const auto& line : lines) oneByOne.Add(line);
    const Words expected = Listed(oneByOne);

    TTrie loaded;
    loaded.Add("zzz");
    TStringList listing;
    const TLoadReport report = loaded.LoadFrom(list, nullptr, &listing);
    EXPECT_EQ(Listed(loaded), expected);
    EXPECT_EQ(listing.ToVector(), expected);
    EXPECT_EQ(loaded.NodeCount(), oneByOne.NodeCount());
    EXPECT_EQ(loaded.Verify(), "");
    std::size_t improper = 0;
    for (const auto& line : lines) improper += !IsProperWord(line);
    EXPECT_EQ(report.skipped, improper);

    // Reloaded over its own kept storage, as an undo does.
    loaded.LoadFrom(list);
    EXPECT_EQ(Listed(loaded), expected);
    EXPECT_EQ(loaded.Verify(), "");

    const std::set<std::string> all(lines.begin(), lines.end());
    for (const std::size_t limit : {oneByOne.NodeCount() / 2, oneByOne.NodeCount() - 1}) {
        SCOPED_TRACE(limit);
        TTrie limited;
        limited.SetNodeLimit(limit);
        EXPECT_THROW(limited.LoadFrom(list), std::bad_alloc);
        const Words partial = Listed(limited);
        for (const auto& w : partial) EXPECT_TRUE(all.contains(w)) << w;
        EXPECT_EQ(limited.NodeCount(), NodesFor(partial));
        EXPECT_EQ(limited.Verify(), "");
    }
}

// A listing, as undo and Найти слова load one, is built on all cores: the
// same set and nodes as the lines one by one, and the listing after it is
// what it was. A list that only looks like one (a repeat, a line out of
// order, a line that is no word, an empty line past the first) is loaded
// as any list is, with the same result as one by one.
TEST(LoadOrder, AListingLoadsOnAllCoresAsOnePassInOrder) {
    std::mt19937 rng(91);
    Words words = RandomLines(rng, 200000, 26);
    std::erase_if(words, [](const std::string& w) { return !IsProperWord(w); });
    // Words that share 8, 16 letters and more, and end at and past those:
    // the order is read eight bytes at a time.
    const std::string base = "mmmmmmmmnnnnnnnnoooo";
    const auto prefix = [&](std::size_t n) { return base.substr(0, n); };
    for (std::size_t n = 6; n <= base.size(); ++n) {
        words.push_back(prefix(n));
        words.push_back(prefix(n) + "b");
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    ASSERT_GT(words.size(), 70000u);
    ASSERT_EQ(words.front(), "");  // with the empty word, which comes first
    const auto spoilt = [&](const char* how) {
        Words lines = words;
        const std::size_t mid = lines.size() / 2;
        if (std::string(how) == "a repeat") lines.insert(lines.begin() + mid, lines[mid]);
        if (std::string(how) == "out of order") std::swap(lines[mid], lines[mid + 1]);
        if (std::string(how) == "no word") lines[mid] = lines[mid] + "X";
        if (std::string(how) == "an empty line") lines.insert(lines.begin() + mid, "");
        if (std::string(how) == "the empty word twice") lines.insert(lines.begin(), "");
        const auto at = [&](const std::string& word) {
            return std::find(lines.begin(), lines.end(), word);
        };
        if (std::string(how) == "a long repeat") lines.insert(at(base), base);
        if (std::string(how) == "eight letters after their ninth")
            std::iter_swap(at(prefix(8)), at(prefix(8) + "b"));
        if (std::string(how) == "out of order at the seventeenth letter")
            std::iter_swap(at(prefix(16) + "b"), at(prefix(17)));
        return lines;
    };
    for (const char* how :
         {"a listing", "the empty word twice", "a repeat", "out of order", "no word",
          "an empty line", "a long repeat", "eight letters after their ninth",
          "out of order at the seventeenth letter"}) {
        SCOPED_TRACE(how);
        const Words lines = spoilt(how);
        TStringList list;
        for (const auto& line : lines) list.Add(line);
        TTrie oneByOne;
        for (const auto& line : lines) oneByOne.Add(line);
        TTrie loaded;
        loaded.Add("zzz");  // replaced by the load
        loaded.LoadFrom(list);
        EXPECT_EQ(Listed(loaded), Listed(oneByOne));
        EXPECT_EQ(loaded.NodeCount(), oneByOne.NodeCount());
        EXPECT_EQ(loaded.Verify(), "");
        ExpectCountsOfTheSet(loaded);
        // Again over its own storage, as an undo after an undo.
        loaded.LoadFrom(list);
        EXPECT_EQ(Listed(loaded), Listed(oneByOne));
        EXPECT_EQ(loaded.Verify(), "");
    }
}

// A big load has its fresh storage faulted in ahead on a second thread while
// it builds: the tree is the same, and what went unused reads as zero.
TEST(LoadOrder, ABigFirstLoadIsTheSameWithStorageMadeReadyAhead) {
    std::mt19937 rng(31);
    TStringList list;
    Words lines = RandomLines(rng, 400000, 26);
    for (const auto& line : lines) list.Add(line);
    TTrie loaded, oneByOne;
    TStringList listing;
    loaded.LoadFrom(list, nullptr, &listing);
    for (const auto& line : lines) oneByOne.Add(line);
    EXPECT_EQ(Listed(loaded), Listed(oneByOne));
    EXPECT_EQ(listing.ToVector(), Listed(oneByOne));
    EXPECT_EQ(loaded.NodeCount(), oneByOne.NodeCount());
    EXPECT_EQ(loaded.Verify(), "");
    // Sorted, as a saved file comes.
    std::sort(lines.begin(), lines.end());
    TStringList sorted;
    for (const auto& line : lines) sorted.Add(line);
    TTrie fromSorted;
    fromSorted.LoadFrom(sorted);
    EXPECT_EQ(Listed(fromSorted), Listed(oneByOne));
    EXPECT_EQ(fromSorted.Verify(), "");
}

// A list long enough to be built on all cores gives what the lines one by
// one give, on one core, on two and on all of them: the machine decides how
// the work is split, never what comes out. Few letters make long shared
// beginnings and many repeats, and leave most first letters empty.
TEST(LoadOrder, ABigListGivesTheSameOnAnyNumberOfCores) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
    struct TRestore {
        cpu_set_t& all;
        ~TRestore() { sched_setaffinity(0, sizeof(all), &all); }
    } restore{all};
    // Each list's words as one core lists them.
    std::map<int, Words> oneCore;
    for (const std::size_t cores : {std::size_t{1}, std::size_t{2}, cpus.size()}) {
        if (cores > cpus.size()) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t i = 0; i < cores; ++i) CPU_SET(cpus[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
        // Fewer under a limit on the address space or the data.
        ASSERT_LE(UsableCores(), cores);
        for (const int letters : {26, 3}) {
            SCOPED_TRACE(testing::Message() << cores << " cores, " << letters << " letters");
            std::mt19937 rng(static_cast<unsigned>(letters));
            const Words lines = RandomLines(rng, 120000, letters);
            ExpectSameAsFileOrder(lines);
            // Listed on several cores too, a big tree gives the same.
            TStringList list;
            for (const auto& line : lines) list.Add(line);
            TTrie trie;
            trie.LoadFrom(list);
            if (cores == 1) oneCore[letters] = Listed(trie);
            EXPECT_TRUE(Listed(trie) == oneCore[letters]);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// Big lists, built on all cores in pieces under their first two letters:
// shapes where a piece is empty, alone, or holds nearly everything.
TEST(LoadOrder, BigListsOfOddShapesOnAllCores) {
    constexpr std::size_t kLines = 70000;  // past what one core builds alone
    std::mt19937 rng(31);
    const auto words = [&](const std::string& stem, int letters) {
        Words lines = RandomLines(rng, kLines, letters);
        for (auto& line : lines) line = stem + line;
        return lines;
    };
    const struct {
        const char* name;
        Words lines;
    } cases[] = {
        // "q" and "x" hold only their one-letter word, many times over.
        {"letters_with_only_their_own_word",
         [&] {
             Words lines = words("", 3);
             for (std::size_t i = 0; i < kLines / 10; ++i) lines.push_back(i % 2 ? "q" : "x");
             return lines;
         }()},
        {"one_first_letter", words("s", 26)},
        {"one_piece", words("un", 26)},
        {"one_letter_words_only",
         [&] {
             Words lines;
             for (std::size_t i = 0; i < kLines; ++i)
                 lines.push_back(i % 9 == 0 ? "" : std::string(1, static_cast<char>('a' + i % 26)));
             return lines;
         }()},
        {"empty_lines_only", Words(kLines, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Words lines = c.lines;
        std::shuffle(lines.begin(), lines.end(), rng);
        ExpectSameAsFileOrder(lines);
        TStringList list;
        for (const auto& line : lines) list.Add(line);
        TTrie trie;
        trie.LoadFrom(list);
        EXPECT_EQ(trie.Verify(), "");
        ExpectCountsOfTheSet(trie);
    }
}

// A load over the storage of a bigger tree clears each node it reuses, also
// when the subtrees are built on several cores at once.
TEST(LoadOrder, ABigLoadOverKeptStorageOnAllCores) {
    std::mt19937 rng(77);
    TStringList big, small;
    for (const auto& line : RandomLines(rng, 200000, 26)) big.Add(line);
    const Words smallLines = RandomLines(rng, 90000, 26);
    for (const auto& line : smallLines) small.Add(line);
    TTrie trie, fresh, oneByOne;
    trie.LoadFrom(big);
    TStringList listing;
    trie.LoadFrom(small, nullptr, &listing);
    fresh.LoadFrom(small);
    for (const auto& line : smallLines) oneByOne.Add(line);
    EXPECT_EQ(Listed(trie), Listed(oneByOne));
    EXPECT_EQ(listing.ToVector(), Listed(oneByOne));
    EXPECT_EQ(trie.NodeCount(), oneByOne.NodeCount());
    EXPECT_EQ(trie.Verify(), "");
    EXPECT_EQ(Listed(fresh), Listed(oneByOne));
}

// A big tree is listed on several cores into parts sized by what the load
// counted under each first two letters: after any change the listing is still the set,
// and counts that no longer fit the tree are caught before they are used.
TEST(LoadOrder, AListingAfterALoadAndAfterEachChange) {
    std::mt19937 rng(41);
    // Enough nodes to be listed on several cores.
    Words lines = RandomLines(rng, 20000, 26);
    std::uniform_int_distribution<int> len(6, 12), letter(0, 25);
    for (int i = 0; i < 60000; ++i) {
        std::string w(static_cast<std::size_t>(len(rng)), ' ');
        for (char& ch : w) ch = static_cast<char>('a' + letter(rng));
        lines.push_back(w);
    }
    std::set<std::string> model;
    for (const auto& line : lines)
        if (IsProperWord(line)) model.insert(line);
    const auto expected = [&] { return Words(model.begin(), model.end()); };
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "shuffled");
        TStringList list;
        if (sorted)
            for (const auto& w : model) list.Add(w);
        else
            for (const auto& line : lines) list.Add(line);
        TTrie trie;
        trie.LoadFrom(list);
        ASSERT_GT(trie.NodeCount(), std::size_t{1} << 18);
        ExpectCountsOfTheSet(trie);
        EXPECT_TRUE(Listed(trie) == expected());
        trie.LoadFrom(list);
        // A word under a new letter's count, one gone, one already there.
        const std::string added = "zzzzzzzzzzzzzq", gone = *model.begin();
        EXPECT_TRUE(trie.Add(added));
        model.insert(added);
        EXPECT_TRUE(Listed(trie) == expected());
        trie.LoadFrom(list);
        model.erase(added);
        EXPECT_TRUE(trie.Delete(gone));
        model.erase(gone);
        EXPECT_TRUE(Listed(trie) == expected());
        model.insert(gone);
        // Counts gone stale, one line more or one byte less under a letter:
        // the listing counts again.
        for (const int miscount : {0, 1}) {
            trie.LoadFrom(list);
            auto& counts = TTrieTestAccess::Listed(trie);
            ASSERT_TRUE(counts.has_value());
            if (miscount == 0)
                ++counts->lines[3];
            else
                --counts->bytes[7];
            EXPECT_TRUE(Listed(trie) == expected());
        }
        trie.LoadFrom(list);
        trie.FindWords();
        TTrie filtered;
        for (const auto& w : model) filtered.Add(w);
        filtered.FindWords();
        EXPECT_TRUE(Listed(trie) == Listed(filtered));
        trie.Clear();  // the empty word stays
        EXPECT_EQ(Listed(trie), model.count("") ? Words{""} : Words{});
    }
}
