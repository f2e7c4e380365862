#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// What a listing of a tree holds under each first two letters: the lines,
// and their bytes without line ends. Piece `letter * (kAlphabet + 1) + 0` is
// the one-letter word, and `+ 1 + slot` the words whose second letter has
// that slot; so the pieces come in the listing's order.
struct TLettersListed {
    static constexpr std::size_t kPieces = kAlphabet * (kAlphabet + 1);
    static constexpr std::size_t Piece(std::size_t letterSlot, std::size_t second) noexcept {
        return letterSlot * (kAlphabet + 1) + second;
    }
    // Of a proper word, not the empty one: 0 for one letter, or 1 + the slot
    // of its second.
    static std::size_t SecondOf(std::string_view word) noexcept {
        return word.size() > 1 ? Slot(word[1]) + 1 : 0;
    }
    static std::size_t PieceOf(std::string_view word) noexcept {
        return Piece(Slot(word[0]), SecondOf(word));
    }
    void Count(std::string_view word) noexcept {
        const std::size_t piece = PieceOf(word);
        ++lines[piece];
        bytes[piece] += word.size();
    }
    std::array<std::size_t, kPieces> lines{}, bytes{};
};

// Reads the lines of a list, without a virtual call for a plain list or a
// text split in place, straight from their text and line ends, which the
// load does not change: a load reads every line several times.
class TLineReader {
public:
    explicit TLineReader(const TStrings& list) noexcept;
    std::string_view operator()(std::size_t line) const {
        if (!text_) [[unlikely]]
            return list_.Get(line);
        const std::size_t begin = line == 0 ? 0 : End(line - 1);
        return std::string_view(text_ + begin, End(line) - begin);
    }
    // A hint: line `line` is read soon; its end is fetched from memory now.
    void Prefetch(std::size_t line) const noexcept {
        if (narrow_)
            __builtin_prefetch(narrow_ + line);
        else if (wide_)
            __builtin_prefetch(wide_ + line);
    }
    std::size_t Count() const { return list_.Count(); }
    // The 8 bytes of `word`, one of these lines, from `depth` on as a
    // big-endian number, zeros past its end: as numbers, keys order as the
    // bytes do. One load where the text goes on for 8 bytes.
    std::uint64_t KeyAt(std::string_view word, std::size_t depth) const noexcept {
        if (depth >= word.size()) return 0;
        const char* const from = word.data() + depth;
        const std::size_t n = word.size() - depth;
        std::uint64_t key = 0;
        if (from + 8 <= limit_) [[likely]] {
            std::memcpy(&key, from, 8);
            key = __builtin_bswap64(key);
            return n >= 8 ? key : key & ~(~std::uint64_t{0} >> (8 * n));
        }
        std::memcpy(&key, from, std::min<std::size_t>(8, n));
        return __builtin_bswap64(key);
    }

private:
    std::size_t End(std::size_t line) const noexcept {
        return narrow_ ? narrow_[line] : wide_[line];
    }

    const TStrings& list_;
    const char* text_ = nullptr;   // none for lists of other kinds
    const char* limit_ = nullptr;  // the end of the last line's bytes
    const std::uint32_t* narrow_ = nullptr;
    const std::size_t* wide_ = nullptr;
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
    // The words new to the tree so far, by first two letters.
    const TLettersListed& Listed() const noexcept { return listed_; }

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
    TLettersListed listed_;
};

// Sorts words ascending by their bytes, as memcmp orders them. All words
// share their first `shared` bytes, or are shorter and equal. A sorter keeps
// its scratch for the next sort.
// A cache line to itself: the threads' sorters lie side by side, and each
// word sorted writes to its own.
class alignas(64) TWordSorter {
public:
    // Sorts the lines `lines` of `list` by their words.
    void Sort(std::span<std::uint32_t> lines, const TLineReader& list, std::size_t shared = 0);
    // What the words of the last Sort take, in their order: `letters`, the
    // letters of each word past those it shares with the word before (none
    // for the first); the words without repeats, their bytes, the longest,
    // and the first word's length. Read from the keys; only words that tie
    // on them are read again.
    struct TTally {
        std::size_t letters = 0, distinct = 0, bytes = 0, longest = 0, first = 0;
    };
    TTally Tally(const TLineReader& list, std::size_t shared) const;
    // Room for sorting `lines` without allocating: threads that never call
    // malloc take no heap arena of their own (64 MiB of address space each).
    void Reserve(std::size_t lines) {
        keyed_.reserve(lines);
        unsplit_.reserve(std::min(lines, kSplitMost));
    }

private:
    // A word stands for itself by its first bytes and its length (at most
    // 2^32 - 1: longer ones compare by their bytes anyway), 16 bytes in all.
    static constexpr std::size_t kMaxKeyedSize = 0xFFFFFFFFu;
    struct TKeyed {
        std::uint64_t key;
        std::uint32_t line;
        std::uint32_t size;
    };
    // Buckets of these sizes are split by the first byte of their keys
    // before each part is sorted: fewer comparisons than one sort of all.
    static constexpr std::size_t kSplitLeast = 64, kSplitMost = std::size_t{1} << 16;
    std::vector<TKeyed> keyed_;
    std::vector<TKeyed> unsplit_;  // the keys in the lines' order, to split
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
// words, and how many fall in each bucket. A long list is surveyed in parts
// on several cores, and placed in the same parts. A line is one unit of
// progress in each pass; the survey reports units [0, count).
class TLineSurvey {
public:
    TLineSurvey(const TStrings& list, TProgressMeter& meter);

    const TLoadReport& Report() const noexcept { return report_; }

private:
    friend class TBucketedLines;

    // What one part of the lines holds; `stop` may end it early.
    struct TPart {
        std::size_t first = 0, end = 0;  // its lines
        std::vector<std::size_t> improper;
        // Proper lines in each bucket; once placing starts, where the part
        // places its next line of each.
        std::vector<std::uint32_t> sizes;
        void Survey(const TLineReader& lines, const std::atomic<bool>& stop, TProgressMeter* meter,
                    std::size_t parts);
    };

    const TStrings& list_;
    TLineReader lines_;
    TLoadReport report_;
    std::vector<TPart> parts_;
    std::vector<std::size_t> sizes_;  // proper lines in each bucket, all parts
};

// A listing (proper words, in order, without repeats: what ShowIn lists),
// built into a tree that is only its root, on all cores: the nodes under
// each first letter are counted, then each letter's subtree is built by a
// thread of its own into its part of one run of the pool and linked under
// the root at the end, the nodes in the order one pass in order makes them.
// Reports units [0, 3 count). Returns false, having done nothing, for a
// short list, on few cores, for a list that is no listing, or when the run
// finds no room: then the one pass builds it, and runs out where it runs
// out. A stop leaves the tree as it was. `letters` gets the words by first
// letter.
bool BuildListingInParallel(TNodePool& pool, const TStrings& list, TProgressMeter& meter,
                            TLettersListed& letters);

// Whether a big load is built on all cores (BuildInParallel,
// BuildListingInParallel), which fault in the nodes' memory themselves.
bool LoadsOnAllCores() noexcept;

// The proper lines placed by bucket, in one pass through the text, then each
// bucket sorted and inserted. Buckets go by the first three letters, each a
// digit from 0 (the word has ended) to 26 ('z'): bucket order is the order
// of the words, and a bucket holds about fifty words of a big list, few
// enough to sort fast. A line is placed as its index, in 4 bytes.
class TBucketedLines {
public:
    static constexpr std::size_t kLetters = 3;
    static constexpr std::size_t kBuckets = (kAlphabet + 1) * (kAlphabet + 1) * (kAlphabet + 1);

    // The scratch memory the placed lines take.
    static std::size_t BytesFor(const TLineSurvey& survey) noexcept;
    // Places the lines, reporting units [count, 2 count); the survey's counts
    // by part are used up. Throws std::bad_alloc, also for a list of 2^32
    // lines or more (which would not fit in memory as a line list anyway).
    TBucketedLines(TLineSurvey& survey, TProgressMeter& meter);
    // Reports units [2 count, 3 count); stops only between two buckets. The
    // buckets are sorted on the other cores, ahead of the build.
    void SortAndInsert(TSortedInserter& inserter, TProgressMeter& meter);
    // The same for a tree that is only its root, on all cores: the buckets
    // are sorted and their nodes counted, then the subtree under each first
    // letter is built by a thread of its own into the part of one run of
    // the pool that its count gives it, and at the end linked under the
    // root. The nodes, the set and `listing` come out as SortAndInsert makes
    // them, in the same order. Returns false, having done nothing, for a
    // small list, on one core or when the run finds no room: then
    // SortAndInsert builds it, and runs out where it runs out. A stop
    // leaves the tree as it was. `letters` gets the new words by first
    // letter.
    bool BuildInParallel(TNodePool& pool, TStrings* listing, TProgressMeter& meter,
                         TLettersListed& letters);

    static std::size_t BucketOf(std::string_view word) noexcept;

private:
    const TLineSurvey& survey_;
    std::vector<std::size_t> begin_;  // where each bucket starts in placed_
    std::size_t largest_ = 0;         // lines in the biggest bucket
    bool noRoom_ = false;             // the parallel build found no room
    // Indexes, each written once: storage of their own that is not cleared.
    class TPlaced {
    public:
        TPlaced() = default;
        ~TPlaced();
        TPlaced(const TPlaced&) = delete;
        TPlaced& operator=(const TPlaced&) = delete;
        void Allocate(std::size_t size);
        std::uint32_t* Data() const noexcept { return data_; }
        std::size_t Size() const noexcept { return size_; }
        // Mapped on huge pages of its own, which may be given back.
        bool IsMapped() const noexcept { return memory::IsBig(size_ * sizeof(std::uint32_t)); }

    private:
        std::uint32_t* data_ = nullptr;
        std::size_t size_ = 0;
    };
    TPlaced placed_;
};

}  // namespace wordtrie
