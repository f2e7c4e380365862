// Long work reports how far it got, and a stop asked for through the report
// leaves a store that is whole and still works.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SetModel.h"
#include "TStrings.h"
#include "UTrie.h"

using namespace wordtrie;

namespace {

// Records every report; slow enough that the work reports at every chance,
// and answers false at report number `stopAt`.
class TRecorder : public TProgress {
public:
    explicit TRecorder(std::size_t stopAt = static_cast<std::size_t>(-1)) : stopAt_(stopAt) {}
    bool Report(std::size_t done, std::size_t total) override {
        reports.push_back({done, total});
        std::this_thread::sleep_for(TProgressMeter::kInterval);
        return reports.size() != stopAt_ + 1;
    }
    std::vector<std::pair<std::size_t, std::size_t>> reports;

private:
    std::size_t stopAt_;
};

void ExpectMonotonicToTheEnd(const TRecorder& recorder) {
    ASSERT_GE(recorder.reports.size(), 2u);
    const std::size_t total = recorder.reports.front().second;
    EXPECT_EQ(recorder.reports.front().first, 0u);
    for (std::size_t i = 0; i < recorder.reports.size(); ++i) {
        const auto [done, reportedTotal] = recorder.reports[i];
        EXPECT_EQ(reportedTotal, total) << i;
        if (i > 0) {
            EXPECT_GE(done, recorder.reports[i - 1].first) << i;
        }
        EXPECT_LE(done, total) << i;
    }
    EXPECT_EQ(recorder.reports.back().first, total);
}

std::vector<std::string> RandomWords(std::size_t n, const char* letters, unsigned seed) {
    std::mt19937 rng(seed);
    const std::size_t kinds = std::char_traits<char>::length(letters);
    std::vector<std::string> words(n);
    for (auto& w : words) {
        w.resize(1 + rng() % 9);
        for (char& ch : w) ch = letters[rng() % kinds];
    }
    return words;
}

TStringList ListOf(const std::vector<std::string>& words) {
    TStringList list;
    for (const auto& w : words) list.Add(w);
    return list;
}

std::vector<std::string> Listed(const TTrie& trie) {
    TStringList list;
    trie.ShowIn(list);
    return list.ToVector();
}

// The trie is a valid set whose words all come from `allowed`, and every
// node but the root carries a mark or a child.
void ExpectWholeSubsetOf(const TTrie& trie, const std::set<std::string>& allowed) {
    const std::vector<std::string> listed = Listed(trie);
    model::TSetModel model;
    for (const auto& w : listed) {
        EXPECT_TRUE(allowed.count(w)) << w;
        model.Add(w);
    }
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(trie.NodeCount(), model.NodeCount());
    EXPECT_EQ(trie.Verify(), "");
}

struct TLoadCase {
    const char* name;
    bool sorted;
    std::size_t words;
};
// A long shuffled list is surveyed on two cores.
constexpr TLoadCase kLoadCases[] = {{"shuffled", false, 70000}, {"sorted", true, 15000}};

}  // namespace

TEST(Progress, LoadAndFindWordsReportUpToTheirTotal) {
    for (const TLoadCase c : kLoadCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = RandomWords(c.words, "abcdefghijklmnopqrstuvwxyz", 3);
        words[17] = "Not a word";
        if (c.sorted) std::sort(words.begin(), words.end());
        TTrie trie;
        TRecorder load;
        trie.LoadFrom(ListOf(words), &load);
        ExpectMonotonicToTheEnd(load);
        EXPECT_GT(load.reports.size(), 10u);  // the bar moves along the way
        TRecorder find;
        trie.FindWords(&find);
        ExpectMonotonicToTheEnd(find);
    }
}

TEST(Progress, AStoppedLoadLeavesAWholeTreeOfItsLines) {
    for (const TLoadCase c : kLoadCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = RandomWords(c.words, "abcdefghijklmnopqrstuvwxyz", 5);
        if (c.sorted) std::sort(words.begin(), words.end());
        const TStringList lines = ListOf(words);
        TRecorder whole;
        TTrie().LoadFrom(lines, &whole);
        const std::size_t reports = whole.reports.size();
        std::set<std::string> allowed(words.begin(), words.end());
        allowed.insert("");
        // At the start, in each pass and just before the end.
        for (std::size_t stopAt :
             {std::size_t{0}, reports / 6, reports / 2, reports * 5 / 6, reports - 2}) {
            SCOPED_TRACE(stopAt);
            TTrie trie;
            trie.Add("");
            trie.Add("old");
            TRecorder stopping(stopAt);
            EXPECT_THROW(trie.LoadFrom(lines, &stopping), TCancelled);
            EXPECT_EQ(stopping.reports.size(), stopAt + 1);
            ExpectWholeSubsetOf(trie, allowed);
            EXPECT_TRUE(trie.Contains(""));
            if (stopAt == 0) {
                EXPECT_TRUE(trie.Contains("old"));  // nothing changed yet
            }
            // The store goes on working: a load after it is complete.
            trie.LoadFrom(lines);
            EXPECT_EQ(Listed(trie), std::vector<std::string>(allowed.begin(), allowed.end()));
        }
    }
}

TEST(Progress, AStoppedFindWordsLeavesAWholeTree) {
    // Many survivors make Find words filter in place; few make it copy them.
    struct {
        const char* name;
        const char* letters;
    } cases[] = {{"in place", "bcdfgh"}, {"copy", "abcdefghijklmnopqrstuvwxyz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> words = RandomWords(20000, c.letters, 9);
        const TStringList lines = ListOf(words);
        TTrie probe;
        probe.LoadFrom(lines);
        TRecorder whole;
        probe.FindWords(&whole);
        std::set<std::string> allowed(words.begin(), words.end()), survivors;
        for (const auto& w : allowed)
            if (model::SurvivesFilter(w)) survivors.insert(w);
        EXPECT_EQ(Listed(probe), std::vector<std::string>(survivors.begin(), survivors.end()));
        ASSERT_GE(whole.reports.size(), 3u);
        for (std::size_t stopAt : {std::size_t{0}, whole.reports.size() / 2}) {
            SCOPED_TRACE(stopAt);
            TTrie trie;
            trie.LoadFrom(lines);
            TRecorder stopping(stopAt);
            EXPECT_THROW(trie.FindWords(&stopping), TCancelled);
            ExpectWholeSubsetOf(trie, allowed);
            // Every survivor is still there: a stop takes only filtered words.
            for (const auto& w : survivors) ASSERT_TRUE(trie.Contains(w)) << w;
            trie.FindWords();
            EXPECT_EQ(Listed(trie), std::vector<std::string>(survivors.begin(), survivors.end()));
        }
    }
}

// A load of a long shuffled list goes through its survey and its placing in
// parts, then sorts and builds on all cores. A stop asked for at any report,
// in any of those phases, leaves a whole tree of the lines that works on;
// the reports come at the same points in every run, as threads finish.
// A listing is built on all cores: a stop anywhere leaves a whole tree too,
// at the same point each time.
TEST(Progress, AStopAnywhereInAListingsLoadLeavesAWholeTree) {
    std::vector<std::string> words = RandomWords(90000, "abcdefghijklmnopqrstuvwxyz", 12);
    words.push_back("");
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    const TStringList lines = ListOf(words);
    TRecorder whole;
    TTrie().LoadFrom(lines, &whole);
    const std::size_t reports = whole.reports.size();
    ASSERT_GT(reports, 20u);
    const std::set<std::string> allowed(words.begin(), words.end());
    for (std::size_t i = 1; i < 8; ++i) {
        const std::size_t stopAt = reports * i / 8;
        SCOPED_TRACE(stopAt);
        TTrie trie;
        trie.Add("old");
        TRecorder stopping(stopAt);
        EXPECT_THROW(trie.LoadFrom(lines, &stopping), TCancelled);
        ASSERT_EQ(stopping.reports.size(), stopAt + 1);
        EXPECT_EQ(stopping.reports.back(), whole.reports[stopAt]);
        ExpectWholeSubsetOf(trie, allowed);
        trie.LoadFrom(lines);
        EXPECT_EQ(Listed(trie), words);
        if (testing::Test::HasFailure()) return;
    }
}

TEST(Progress, AStopAnywhereInAParallelLoadLeavesAWholeTree) {
    std::vector<std::string> words = RandomWords(90000, "abcdefghijklmnopqrstuvwxyz", 11);
    words[5] = "";
    words[9] = "No word";
    const TStringList lines = ListOf(words);
    TRecorder whole;
    TTrie().LoadFrom(lines, &whole);
    const std::size_t reports = whole.reports.size();
    ASSERT_GT(reports, 40u);
    std::set<std::string> allowed(words.begin(), words.end());
    allowed.erase("No word");
    const std::vector<std::string> all(allowed.begin(), allowed.end());
    // Each phase is a third of the units: the survey, the placing, and the
    // sorting and building, whose first half sorts.
    const std::size_t total = whole.reports.front().second;
    std::set<std::size_t> phases;
    std::mt19937 rng(4);
    std::vector<std::size_t> stops;
    for (std::size_t i = 1; i < 16; ++i) stops.push_back(reports * i / 16);
    for (int i = 0; i < 4; ++i) stops.push_back(rng() % (reports - 1));
    for (const std::size_t stopAt : stops) {
        SCOPED_TRACE(stopAt);
        TTrie trie;
        trie.Add("old");
        TRecorder stopping(stopAt);
        EXPECT_THROW(trie.LoadFrom(lines, &stopping), TCancelled);
        ASSERT_EQ(stopping.reports.size(), stopAt + 1);
        EXPECT_EQ(stopping.reports.back(), whole.reports[stopAt]);  // the same point
        phases.insert(std::min<std::size_t>(6 * stopping.reports.back().first / total, 5) / 2 +
                      (stopping.reports.back().first >= total * 5 / 6));
        ExpectWholeSubsetOf(trie, allowed);
        trie.LoadFrom(lines);
        EXPECT_EQ(Listed(trie), all);
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(phases, (std::set<std::size_t>{0, 1, 2, 3}));
}
