// The trie against std::set<std::string> on random operations, and on words
// far longer than any stack could recurse through.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TStrings.h"
#include "UTrie.h"

using namespace wordtrie;

namespace {

bool HasFilteredLetter(const std::string& w) {
    return w.find_first_of("aoe") != std::string::npos;
}

// Nodes a set needs when every node below the root carries a mark or a child:
// one per distinct non-empty prefix.
std::size_t NodesFor(const std::set<std::string>& words) {
    std::set<std::string> prefixes;
    for (const auto& w : words)
        for (std::size_t n = 1; n <= w.size(); ++n) prefixes.insert(w.substr(0, n));
    return prefixes.size() + 1;
}

class Model {
public:
    explicit Model(unsigned seed) : rng_(seed) {}

    // Short words over a small alphabet, so prefixes, repeats and filtered
    // letters are common.
    std::string RandomWord() {
        std::uniform_int_distribution<int> len(0, 6), letter(0, 5);
        static constexpr char kLetters[] = "abeoyz";
        std::string w(static_cast<std::size_t>(len(rng_)), ' ');
        for (char& ch : w) ch = kLetters[letter(rng_)];
        if (std::uniform_int_distribution<int>(0, 30)(rng_) == 0)
            w += 'A';  // improper now and then
        return w;
    }

    void Step() {
        const int op = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (op < 45) {
            const std::string w = RandomWord();
            trie_.Add(w);
            if (IsProperWord(w)) set_.insert(w);
        } else if (op < 85) {
            // Delete a stored word, or a prefix or an absent word.
            std::string w = RandomWord();
            if (!set_.empty() && op < 65) {
                auto it = set_.begin();
                std::advance(it,
                             std::uniform_int_distribution<std::size_t>(0, set_.size() - 1)(rng_));
                w = *it;
            }
            // The empty word's path is the root, which always exists.
            const bool pathExists =
                IsProperWord(w) &&
                (w.empty() || std::any_of(set_.begin(), set_.end(),
                                          [&](const std::string& s) { return s.starts_with(w); }));
            EXPECT_EQ(trie_.Delete(w), pathExists) << w;
            if (pathExists) set_.erase(w);
        } else if (op < 90) {
            trie_.FindWords();
            std::erase_if(set_, HasFilteredLetter);
        } else if (op < 93) {
            trie_.Clear();
            const bool hadEmpty = set_.contains("");
            set_.clear();
            if (hadEmpty) set_.insert("");
        } else {
            TStringList lines;
            const int n = std::uniform_int_distribution<int>(0, 40)(rng_);
            const bool hadEmpty = set_.contains("");
            set_.clear();
            if (hadEmpty) set_.insert("");
            for (int i = 0; i < n; ++i) {
                const std::string w = RandomWord();
                lines.Add(w);
                if (IsProperWord(w)) set_.insert(w);
            }
            trie_.LoadFrom(lines);
        }
    }

    void Check() {
        TStringList shown;
        trie_.ShowIn(shown);
        ASSERT_EQ(shown.ToVector(), std::vector<std::string>(set_.begin(), set_.end()));
        // No node below the root without a mark or a child.
        ASSERT_EQ(trie_.NodeCount(), NodesFor(set_));
    }

private:
    std::mt19937 rng_;
    TTrie trie_;
    std::set<std::string> set_;
};

}  // namespace

TEST(Differential, RandomOperationsMatchASetModel) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        Model model(seed);
        for (int step = 0; step < 2000; ++step) {
            model.Step();
            model.Check();
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// --- Long words ------------------------------------------------------------------

namespace {

void RoundTripLongWord(const std::string& word, bool survivesFilter) {
    TTrie trie;
    trie.Add(word);
    trie.Add("b");
    EXPECT_EQ(trie.NodeCount(), word.size() + (word[0] == 'b' ? 1 : 2));

    TStringList shown;
    trie.ShowIn(shown);
    ASSERT_EQ(shown.Count(), 2u);
    EXPECT_TRUE(shown.Get(0) == word || shown.Get(1) == word);

    EXPECT_TRUE(trie.Delete(word.substr(0, word.size() / 2)));  // a prefix: nothing changes
    trie.FindWords();
    trie.ShowIn(shown);
    EXPECT_EQ(shown.Count(), survivesFilter ? 2u : 1u);

    if (survivesFilter) {
        EXPECT_TRUE(trie.Delete(word));
        trie.ShowIn(shown);
        ASSERT_EQ(shown.Count(), 1u);
        EXPECT_EQ(shown.Get(0), "b");
    }
    EXPECT_LE(trie.NodeCount(), 2u);
}

}  // namespace

TEST(LongWords, SixteenMebibytesOfOneLetter) {
    RoundTripLongWord(std::string(std::size_t{16} << 20, 'z'), true);
}

TEST(LongWords, OneMebibyteOfVariedLettersThroughFilterAndDelete) {
    std::mt19937 rng(7);
    std::string withFiltered(std::size_t{1} << 20, 'x');
    std::string without(std::size_t{1} << 20, 'x');
    for (std::size_t i = 0; i < withFiltered.size(); ++i) {
        withFiltered[i] = static_cast<char>('a' + rng() % 26);
        without[i] = "bcdfghijklmnpqrstuvwxyz"[rng() % 23];
    }
    withFiltered.back() = 'o';
    RoundTripLongWord(without, true);
    RoundTripLongWord(withFiltered, false);

    // Many long words that share a long prefix, each marked.
    TTrie trie;
    for (int i = 0; i < 50; ++i)
        trie.Add(without.substr(0, without.size() - static_cast<std::size_t>(i)));
    TStringList shown;
    trie.FindWords();
    trie.ShowIn(shown);
    EXPECT_EQ(shown.Count(), 50u);
    trie.Clear();
    EXPECT_EQ(trie.NodeCount(), 1u);
}
