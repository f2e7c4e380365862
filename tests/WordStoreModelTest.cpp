// The trie against std::set<std::string> on random operations, and on words
// far longer than any stack could recurse through.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "SetModel.h"
#include "TStrings.h"
#include "UTrie.h"

using namespace wordtrie;

namespace {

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
            set_.Add(w);
        } else if (op < 85) {
            // Delete a stored word, or a prefix or an absent word.
            std::string w = RandomWord();
            if (set_.Size() > 0 && op < 65) {
                auto it = set_.Words().begin();
                std::advance(it,
                             std::uniform_int_distribution<std::size_t>(0, set_.Size() - 1)(rng_));
                w = *it;
            }
            EXPECT_EQ(trie_.Contains(w), set_.Contains(w)) << w;
            EXPECT_EQ(trie_.Delete(w), set_.Delete(w)) << w;
        } else if (op < 90) {
            trie_.FindWords();
            set_.FindWords();
        } else if (op < 93) {
            trie_.Clear();
            set_.Clear();
        } else {
            TStringList lines;
            const int n = std::uniform_int_distribution<int>(0, 40)(rng_);
            for (int i = 0; i < n; ++i) lines.Add(RandomWord());
            EXPECT_EQ(trie_.LoadFrom(lines).skipped, set_.LoadFrom(lines));
        }
    }

    void Check() {
        TStringList shown;
        trie_.ShowIn(shown);
        ASSERT_EQ(shown.ToVector(), set_.Listing());
        // No node below the root without a mark or a child.
        ASSERT_EQ(trie_.NodeCount(), set_.NodeCount());
        ASSERT_EQ(trie_.Verify(), "");
    }

private:
    std::mt19937 rng_;
    TTrie trie_;
    model::TSetModel set_;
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

// The model that the fuzzers and the soak trust, held to the file rules on
// known cases, so that a fault in it cannot hide the same fault in the code.
TEST(Differential, ModelFollowsTheFileRules) {
    const struct {
        std::string text;
        std::vector<std::string> before;
        std::vector<std::string> listing;
        std::size_t skipped;
    } cases[] = {
        {"dog\r\ncat\r\ndog\r\n", {"old"}, {"cat", "dog"}, 0},
        {"dog\ncat\rsky", {}, {"cat", "dog", "sky"}, 0},
        {"dog\r\n\r\ncat", {}, {"", "cat", "dog"}, 0},
        {"a\n\rb", {}, {"", "a", "b"}, 0},
        {"dog\r\n", {"", "old"}, {"", "dog"}, 0},
        {"", {"", "old"}, {""}, 0},
        {"\r\n", {}, {""}, 0},
        {"\xEF\xBB\xBFsky\r\n", {}, {"sky"}, 0},
        {" cat\r\nDog\r\nab1\r\nok\r\n\xEF\xBB\xBF\r\n", {}, {"ok"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        model::TSetModel m;
        for (const auto& w : c.before) m.Add(w);
        TStringList lines;
        AppendLines(c.text, lines);
        EXPECT_EQ(model::SplitLines(c.text), lines.ToVector());
        EXPECT_EQ(m.LoadFrom(model::SplitLines(c.text)), c.skipped);
        EXPECT_EQ(m.Listing(), c.listing);
        std::string text;
        for (const auto& w : c.listing) text += w + "\r\n";
        EXPECT_EQ(m.Text(), text);
    }
}

TEST(Differential, LineBreaksSplitAsTheModelWherever) {
    // Breaks are found a block of bytes at a time: CR, LF and CR LF at every
    // place, across and at the ends of blocks, with long and empty lines.
    std::mt19937 rng(17);
    const char kinds[] = {'a', 'b', '\r', '\n'};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t size = rng() % 300;
        const unsigned breakEvery = 1 + rng() % 40;
        while (text.size() < size)
            text += rng() % breakEvery == 0 ? kinds[2 + rng() % 2] : kinds[rng() % 2];
        TStringList lines;
        AppendLines(text, lines);
        ASSERT_EQ(lines.ToVector(), model::SplitLines(text)) << testing::PrintToString(text);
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
