#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "TNodePool.h"
#include "TProgress.h"
#include "TStrings.h"

namespace wordtrie {

// A load builds the tree from the lines in ascending order: each word then
// costs only the letters in which it parts from the one before, and the
// nodes come out in pre-order, the order the walks read them. The steps: a
// survey of the lines, then either the lines as they are (a sorted file, as
// this program saves them) or a counting sort into buckets of three letters,
// each bucket sorted on its own, and the sorted inserter.

// What LoadFrom left out: lines that are not proper words.
struct TLoadReport {
    static constexpr std::size_t kKeptIndexes = 10;

    std::size_t skipped = 0;
    std::vector<std::size_t> firstSkipped;  // line indexes, at most kKeptIndexes
};

// Builds words given in ascending order (repeats allowed) below `node` along
// the path of the word before. Words must be proper, and each must stay
// valid until the next Add. Each word new to the tree is added to `listing`
// as well, if there is one: in ascending order, once each.
class TSortedInserter {
public:
    TSortedInserter(TNodePool& pool, TNodeLink node, TStrings* listing = nullptr)
        : pool_(pool), listing_(listing), path_{node} {}
    // Throws std::bad_alloc, and then frees the nodes made for `word`; the
    // inserter is not used again.
    void Add(std::string_view word) { Place(word, Shared(word)); }
    // The same, but a word that comes before the one before is not built:
    // then it returns false.
    bool AddIfInOrder(std::string_view word);
    // A hint: `done` of `total` words are in, so the pool can make ready the
    // storage the rest will take, as far as the words so far tell.
    void Expect(std::size_t done, std::size_t total) noexcept;

private:
    // The length of the beginning `word` shares with the word before.
    std::size_t Shared(std::string_view word) const noexcept {
        return static_cast<std::size_t>(
            std::mismatch(word.begin(), word.end(), previous_.begin(), previous_.end()).first -
            word.begin());
    }
    void Place(std::string_view word, std::size_t shared);

    TNodePool& pool_;
    TStrings* const listing_;
    std::vector<TNodeLink> path_;  // the nodes of the previous word, `node` first
    std::string_view previous_;
};

// Sorts words ascending by their bytes, as memcmp orders them. All words
// share their first `shared` bytes, or are shorter and equal. A sorter keeps
// its scratch for the next sort.
class TWordSorter {
public:
    void Sort(std::span<std::string_view> words, std::size_t shared = 0);

private:
    struct TKeyed {
        std::uint64_t key;
        std::string_view word;
    };
    std::vector<TKeyed> keyed_;
};
void SortWords(std::span<std::string_view> words, std::size_t shared = 0);

// A list whose proper lines come in ascending order (a file this program
// saved, a listing of the view) is built in one pass, each line checked and
// built at once; it reports units [0, 3 count). Returns false, with the
// lines before it built, at the first proper line that comes before the one
// before it, and also when the nodes run out before such a line: the list
// then runs out where the sorted load runs out.
bool InsertIfInOrder(const TStrings& list, TSortedInserter& inserter, TProgressMeter& meter,
                     TLoadReport& report);

// The first pass over the lines of a list out of order: which are proper
// words, and how many fall in each bucket. A line is one unit of progress in
// each pass; the survey reports units [0, count).
class TLineSurvey {
public:
    TLineSurvey(const TStrings& list, TProgressMeter& meter);

    const TLoadReport& Report() const noexcept { return report_; }
    // Calls `add` with each proper line in order, reporting the lines as
    // units [first, first + weight * count): the meter may stop it between
    // two lines.
    template <typename F>
    void ForEachProper(TProgressMeter& meter, std::size_t first, std::size_t weight, F add) const;

private:
    friend class TBucketedLines;

    // What one part of the lines holds; `between` may stop it early.
    struct TPart {
        std::vector<std::size_t> improper, sizes;
        void Survey(const TStrings& list, std::size_t first, std::size_t end,
                    const std::function<bool(std::size_t)>& between);
    };

    const TStrings& list_;
    TLoadReport report_;
    std::vector<std::size_t> improper_;  // the skipped lines, ascending
    std::vector<std::size_t> sizes_;     // proper lines in each bucket
};

// The proper lines placed by bucket, in one pass through the text, then each
// bucket sorted and inserted. Buckets go by the first three letters, each a
// digit from 0 (the word has ended) to 26 ('z'): bucket order is the order
// of the words, and a bucket holds about fifty words of a big list, few
// enough to sort fast.
class TBucketedLines {
public:
    static constexpr std::size_t kLetters = 3;
    static constexpr std::size_t kBuckets = (kAlphabet + 1) * (kAlphabet + 1) * (kAlphabet + 1);

    // The scratch memory the placed lines take.
    static std::size_t BytesFor(const TLineSurvey& survey) noexcept;
    // Places the lines, reporting units [count, 2 count). Throws std::bad_alloc.
    TBucketedLines(const TLineSurvey& survey, TProgressMeter& meter);
    // Reports units [2 count, 3 count); stops only between two buckets.
    void SortAndInsert(TSortedInserter& inserter, TProgressMeter& meter);

    static std::size_t BucketOf(std::string_view word) noexcept;

private:
    const TLineSurvey& survey_;
    std::vector<std::size_t> begin_;  // where each bucket starts in placed_
    std::vector<std::string_view, THugePageAllocator<std::string_view>> placed_;
};

template <typename F>
void TLineSurvey::ForEachProper(TProgressMeter& meter, std::size_t first, std::size_t weight,
                                F add) const {
    const std::size_t count = list_.Count();
    auto skip = improper_.begin();
    for (std::size_t i = 0; i < count; ++i) {
        meter.At(first + weight * i);  // between two lines
        if (skip != improper_.end() && *skip == i) {
            ++skip;
            continue;
        }
        add(list_.Get(i));
    }
}

}  // namespace wordtrie
