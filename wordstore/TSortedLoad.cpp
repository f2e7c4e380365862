#include "TSortedLoad.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

namespace wordtrie {

bool TSortedInserter::AddIfInOrder(std::string_view word) {
    const std::size_t shared = Shared(word);
    // Past the shared beginning the word before goes on: with a smaller
    // letter than this one's, or with any letter where this one ends.
    if (shared < previous_.size() &&
        (shared == word.size() ||
         static_cast<unsigned char>(word[shared]) < static_cast<unsigned char>(previous_[shared])))
        return false;
    Place(word, shared);
    return true;
}

void TSortedInserter::Place(std::string_view word, std::size_t shared) {
    // The nodes of the common beginning are in path_ already.
    path_.resize(std::min(shared, path_.size() - 1) + 1);
    path_.reserve(word.size() + 1);  // no allocation once nodes are being made
    std::size_t i = path_.size() - 1;
    for (; i < word.size(); ++i) {
        const TNodeLink next = pool_[path_.back()].Children[Slot(word[i])];
        if (next == kNil) break;
        path_.push_back(next);
    }
    // The rest of the word is new nodes, whose links need no looking at.
    const std::size_t made = path_.size();
    try {
        for (; i < word.size(); ++i) {
            const TNodeLink next = pool_.Create();  // may move the storage
            pool_[path_.back()].Children[Slot(word[i])] = next;
            path_.push_back(next);
        }
    } catch (...) {
        // The unmarked chain made so far goes again, as in Insert.
        if (path_.size() > made) DropBranch(pool_, path_[made - 1], Slot(word[made - 1]));
        throw;
    }
    TNode& last = pool_[path_.back()];
    const bool added = !last.EndOfWord;
    last.EndOfWord = true;
    previous_ = word;
    // After the mark: a listing out of memory leaves the tree whole.
    if (listing_ && added) listing_->Add(word);
}

namespace {

// The 8 bytes from `depth` on as a big-endian number, zeros past the end: as
// numbers, keys order as the bytes do.
inline std::uint64_t KeyAt(std::string_view word, std::size_t depth) noexcept {
    std::uint64_t key = 0;
    if (depth < word.size())
        std::memcpy(&key, word.data() + depth, std::min<std::size_t>(8, word.size() - depth));
    return __builtin_bswap64(key);
}

}  // namespace

void TWordSorter::Sort(std::span<std::string_view> words, std::size_t shared) {
    // Comparing cached keys in place of the bytes behind each word keeps
    // the sort in cache; most words end within the key, and the rest are
    // compared byte by byte only where their keys tie.
    keyed_.clear();
    keyed_.reserve(words.size());
    // The words of a bucket lie all over the text: fetch some ahead.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < std::min(kAhead, words.size()); ++i)
        __builtin_prefetch(words[i].data() + shared);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i + kAhead < words.size()) __builtin_prefetch(words[i + kAhead].data() + shared);
        keyed_.push_back({KeyAt(words[i], shared), words[i]});
    }
    const std::size_t covered = shared + 8;
    std::sort(keyed_.begin(), keyed_.end(), [&](const TKeyed& x, const TKeyed& y) {
        if (x.key != y.key) return x.key < y.key;
        if (x.word.size() <= covered && y.word.size() <= covered)
            return x.word.size() < y.word.size();
        return x.word.substr(std::min(shared, x.word.size())) <
               y.word.substr(std::min(shared, y.word.size()));
    });
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = keyed_[i].word;
}

void SortWords(std::span<std::string_view> words, std::size_t shared) {
    TWordSorter().Sort(words, shared);
}

void TSortedInserter::Expect(std::size_t done, std::size_t total) noexcept {
    if (done < total / 64 || done == 0) return;  // too early to tell
    // The nodes so far, scaled up to all words, and a little more; never far
    // past the nodes so far, in case the first words were not like the rest.
    const std::size_t used = pool_.UsedCount();
    const std::size_t projected = static_cast<std::size_t>(
        static_cast<double>(used) * static_cast<double>(total) / static_cast<double>(done));
    constexpr std::size_t kSlack = (std::size_t{8} << 20) / sizeof(TNode);
    pool_.ExpectNodes(std::min(projected + projected / 50, used + used / 4 + kSlack));
}

// --- The passes over the lines -------------------------------------------------

namespace {

// Whether the proper lines after `line` come in order after it.
bool InOrderAfter(const TStrings& list, std::size_t line) {
    std::string_view previous = list.Get(line);
    for (std::size_t i = line + 1, count = list.Count(); i < count; ++i) {
        const std::string_view next = list.Get(i);
        if (!IsProperWord(next)) continue;
        if (next < previous) return false;
        previous = next;
    }
    return true;
}

}  // namespace

bool InsertIfInOrder(const TStrings& list, TSortedInserter& inserter, TProgressMeter& meter,
                     TLoadReport& report) {
    const std::size_t count = list.Count();
    std::size_t built = 0;
    for (std::size_t i = 0; i < count; ++i) {
        meter.At(3 * i);  // between two lines
        const std::string_view line = list.Get(i);
        if (!IsProperWord(line)) {
            if (report.firstSkipped.size() < TLoadReport::kKeptIndexes)
                report.firstSkipped.push_back(i);
            ++report.skipped;
            continue;
        }
        try {
            if (!inserter.AddIfInOrder(line)) return false;
        } catch (const std::bad_alloc&) {
            // Out of nodes. Sorted, a list out of order would have run out
            // at other words: then it is built that way, to run out there.
            if (!InOrderAfter(list, i)) return false;
            throw;
        }
        if (++built % 65536 == 0) inserter.Expect(built, count - report.skipped);
    }
    return true;
}

namespace {

// Fewer lines are surveyed on one core: starting a thread would cost more.
constexpr std::size_t kTwoCoreLines = std::size_t{1} << 16;

}  // namespace

void TLineSurvey::TPart::Survey(const TStrings& list, std::size_t first, std::size_t end,
                                const std::function<bool(std::size_t)>& between) {
    sizes.assign(TBucketedLines::kBuckets, 0);
    for (std::size_t i = first; i < end; ++i) {
        if ((i & 1023) == 0 && !between(i)) return;
        const std::string_view line = list.Get(i);
        if (!IsProperWord(line)) {
            improper.push_back(i);
            continue;
        }
        ++sizes[TBucketedLines::BucketOf(line)];
    }
}

TLineSurvey::TLineSurvey(const TStrings& list, TProgressMeter& meter)
    : list_(list), sizes_(TBucketedLines::kBuckets) {
    // Two halves at once on two cores; this core reports for both.
    const std::size_t count = list.Count();
    const std::size_t middle = count < kTwoCoreLines ? count : count / 2;
    TPart second;
    std::atomic<bool> stop{false};
    std::exception_ptr secondFailed;
    std::thread other;
    const auto surveySecond = [&]() noexcept {
        try {
            second.Survey(list, middle, count,
                          [&](std::size_t) { return !stop.load(std::memory_order_relaxed); });
        } catch (...) {
            secondFailed = std::current_exception();
        }
    };
    if (middle < count) {
        try {
            other = std::thread(surveySecond);
        } catch (const std::system_error&) {
            surveySecond();  // no thread to be had: one half after the other
        }
    }
    struct TJoin {
        std::atomic<bool>& stop;
        std::thread& other;
        ~TJoin() {
            stop.store(true);  // only an early end finds it still at work
            if (other.joinable()) other.join();
        }
    } join{stop, other};
    TPart first;
    first.Survey(list, 0, middle, [&](std::size_t i) {
        meter.At(middle < count ? 2 * i : i);
        return true;
    });
    if (other.joinable()) other.join();
    if (secondFailed) std::rethrow_exception(secondFailed);

    improper_ = std::move(first.improper);
    improper_.insert(improper_.end(), second.improper.begin(), second.improper.end());
    sizes_ = std::move(first.sizes);
    for (std::size_t b = 0; b < second.sizes.size(); ++b) sizes_[b] += second.sizes[b];
    report_.skipped = improper_.size();
    report_.firstSkipped.assign(
        improper_.begin(), improper_.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                   improper_.size(), TLoadReport::kKeptIndexes)));
}

std::size_t TBucketedLines::BucketOf(std::string_view word) noexcept {
    std::size_t bucket = 0;
    for (std::size_t i = 0; i < kLetters; ++i)
        bucket = bucket * (kAlphabet + 1) +
                 (i < word.size() ? static_cast<unsigned char>(word[i]) - 'a' + 1 : 0);
    return bucket;
}

std::size_t TBucketedLines::BytesFor(const TLineSurvey& survey) noexcept {
    return (survey.list_.Count() - survey.report_.skipped) * sizeof(std::string_view);
}

TBucketedLines::TBucketedLines(const TLineSurvey& survey, TProgressMeter& meter)
    : survey_(survey), begin_(kBuckets + 1) {
    // A counting sort by bucket. The lines are placed in file order, so
    // reading them is one pass through the text, and each bucket is one run.
    for (std::size_t b = 0; b < kBuckets; ++b) begin_[b + 1] = begin_[b] + survey.sizes_[b];
    placed_.resize(begin_[kBuckets]);
    std::vector<std::size_t> next(begin_.begin(), begin_.end() - 1);
    survey.ForEachProper(meter, survey.list_.Count(), 1,
                         [&](std::string_view line) { placed_[next[BucketOf(line)]++] = line; });
}

namespace {

// Sorts buckets in order on a thread of its own, ahead of the build: the
// second core sorts while the first inserts. Each bucket is sorted once, by
// whichever side takes it first, so the build never waits on a thread that
// fell behind or could not start.
class TSortAhead {
public:
    TSortAhead(std::span<std::string_view> placed, const std::vector<std::size_t>& begin,
               std::size_t shared)
        : placed_(placed), begin_(begin), shared_(shared), states_(begin.size() - 1) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the build sorts every bucket itself.
        }
    }
    ~TSortAhead() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    TSortAhead(const TSortAhead&) = delete;
    TSortAhead& operator=(const TSortAhead&) = delete;

    // Returns bucket `b` sorted, sorting it with `sorter` if it is still free.
    std::span<std::string_view> Sorted(std::size_t b, TWordSorter& sorter) {
        std::atomic<TState>& state = states_[b];
        for (;;) {
            TState seen = TState::Free;
            if (state.compare_exchange_strong(seen, TState::Taken)) {
                sorter.Sort(Bucket(b), shared_);
                return Bucket(b);
            }
            if (seen == TState::Sorted) return Bucket(b);
            // A bucket sorts in microseconds: sleeping in the kernel would
            // cost more than the sort. The thread may have lost its core,
            // though: then this one gives its own up now and then.
            for (unsigned spins = 1; state.load() == TState::Taken; ++spins)
                if (spins % 1024 == 0) std::this_thread::yield();
        }
    }

private:
    enum class TState : unsigned char { Free, Taken, Sorted };

    std::span<std::string_view> Bucket(std::size_t b) const noexcept {
        return placed_.subspan(begin_[b], begin_[b + 1] - begin_[b]);
    }

    void Run() noexcept {
        TWordSorter sorter;
        for (std::size_t b = 0; b < states_.size() && !stop_.load(std::memory_order_relaxed); ++b) {
            if (begin_[b + 1] == begin_[b]) continue;
            TState seen = TState::Free;
            if (!states_[b].compare_exchange_strong(seen, TState::Taken)) continue;
            TState done = TState::Sorted;
            try {
                sorter.Sort(Bucket(b), shared_);
            } catch (...) {
                done = TState::Free;  // out of memory: the build sorts the rest
                stop_.store(true);
            }
            states_[b].store(done);
        }
    }

    const std::span<std::string_view> placed_;
    const std::vector<std::size_t>& begin_;
    const std::size_t shared_;
    std::vector<std::atomic<TState>> states_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

void TBucketedLines::SortAndInsert(TSortedInserter& inserter, TProgressMeter& meter) {
    const std::size_t count = survey_.list_.Count();
    // Skipped lines count as built, so the build ends at the total.
    const std::size_t built = 2 * count + survey_.report_.skipped;
    TWordSorter sorter;
    TSortAhead ahead(placed_, begin_, kLetters);  // a bucket shares its first letters
    // The buckets done are given back as the tree grows, so they do not add
    // to the peak at the end of the build. The thread sorts only buckets
    // past them.
    constexpr std::size_t kLine = sizeof(std::string_view);
    const bool mapped = decltype(placed_)::allocator_type::IsBig(placed_.size());
    std::size_t released = 0;  // whole huge pages
    for (std::size_t b = 0; b < kBuckets; ++b) {
        if (survey_.sizes_[b] == 0) continue;
        meter.At(built + begin_[b]);  // between two buckets: the tree is whole
        inserter.Expect(begin_[b], placed_.size());
        const std::span<std::string_view> bucket = ahead.Sorted(b, sorter);
        // Sorted on the other core, the words' bytes are not in this one's
        // cache: fetch some ahead.
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = 0; i < std::min(kAhead, bucket.size()); ++i)
            __builtin_prefetch(bucket[i].data());
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            if (i + kAhead < bucket.size()) __builtin_prefetch(bucket[i + kAhead].data());
            inserter.Add(bucket[i]);
        }
        const std::size_t done = begin_[b + 1] * kLine / memory::kHugePage * memory::kHugePage;
        if (mapped && done > released) {
            memory::ReleaseWholePages(placed_.data(), released, done);
            released = done;
        }
    }
}

}  // namespace wordtrie
