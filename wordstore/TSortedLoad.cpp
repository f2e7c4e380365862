#include "TSortedLoad.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "TWorkers.h"

namespace wordtrie {

TLineReader::TLineReader(const TStrings& list) noexcept : list_(list) {
    if (const auto* plain = dynamic_cast<const TStringList*>(&list)) {
        text_ = plain->text_.data();
        if (plain->wide_.empty())
            narrow_ = plain->narrow_.data();
        else
            wide_ = plain->wide_.data();
    } else if (const auto* inPlace = dynamic_cast<const TTextLines*>(&list)) {
        text_ = inPlace->text_;
        narrow_ = inPlace->narrow_;
        wide_ = inPlace->wide_;
    }
    // An empty list reads no line.
    if (!narrow_ && !wide_) text_ = nullptr;
    if (text_ && Count() != 0) limit_ = text_ + End(Count() - 1);
}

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
    if (added && !word.empty()) listed_.Count(word);
    // After the mark: a listing out of memory leaves the tree whole.
    if (listing_ && added) listing_->Add(word);
}

void TWordSorter::Sort(std::span<std::uint32_t> lines, const TLineReader& list,
                       std::size_t shared) {
    // Comparing cached keys in place of the bytes behind each word keeps
    // the sort in cache; most words end within the key, and the rest are
    // compared byte by byte only where their keys tie.
    const std::size_t n = lines.size();
    const bool split = n >= kSplitLeast && n <= kSplitMost;
    keyed_.clear();
    keyed_.reserve(n);
    std::vector<TKeyed>& keyed = split ? unsplit_ : keyed_;
    keyed.clear();
    // The words of a bucket lie all over the text: fetch some ahead, their
    // ends first. Far enough ahead to cover a miss to memory on a big text.
    constexpr std::size_t kAhead = 24;
    for (std::size_t i = 0; i < std::min(2 * kAhead, n); ++i) list.Prefetch(lines[i]);
    for (std::size_t i = 0; i < std::min(kAhead, n); ++i)
        __builtin_prefetch(list(lines[i]).data() + shared);
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 2 * kAhead < n) list.Prefetch(lines[i + 2 * kAhead]);
        if (i + kAhead < n) __builtin_prefetch(list(lines[i + kAhead]).data() + shared);
        const std::string_view word = list(lines[i]);
        keyed.push_back({list.KeyAt(word, shared), lines[i],
                         static_cast<std::uint32_t>(std::min(word.size(), kMaxKeyedSize))});
    }
    const std::size_t covered = shared + 8;
    const auto less = [&](const TKeyed& x, const TKeyed& y) {
        if (x.key != y.key) return x.key < y.key;
        if (x.size <= covered && y.size <= covered) return x.size < y.size;
        const std::string_view a = list(x.line), b = list(y.line);
        return a.substr(std::min(shared, a.size())) < b.substr(std::min(shared, b.size()));
    };
    if (split) {
        // The key's top byte is the word's first byte past `shared`.
        std::array<std::uint32_t, 257> start{};
        for (const TKeyed& k : unsplit_) ++start[(k.key >> 56) + 1];
        for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        std::array<std::uint32_t, 256> next;
        std::copy(start.begin(), start.end() - 1, next.begin());
        keyed_.resize(n);
        for (const TKeyed& k : unsplit_) keyed_[next[k.key >> 56]++] = k;
        for (std::size_t b = 0; b < 256; ++b)
            if (start[b + 1] - start[b] > 1)
                std::sort(keyed_.begin() + start[b], keyed_.begin() + start[b + 1], less);
    } else {
        std::sort(keyed_.begin(), keyed_.end(), less);
    }
    for (std::size_t i = 0; i < n; ++i) lines[i] = keyed_[i].line;
}

TWordSorter::TTally TWordSorter::Tally(const TLineReader& list, std::size_t shared) const {
    TTally tally;
    if (keyed_.empty()) return tally;
    const std::size_t covered = shared + 8;
    // A size is kept in 32 bits: a longer word is measured again.
    const auto sizeOf = [&](const TKeyed& k) {
        return k.size == kMaxKeyedSize ? list(k.line).size() : std::size_t{k.size};
    };
    tally.first = tally.bytes = tally.longest = sizeOf(keyed_[0]);
    tally.distinct = 1;
    for (std::size_t i = 1; i < keyed_.size(); ++i) {
        const TKeyed& before = keyed_[i - 1];
        const TKeyed& word = keyed_[i];
        const std::size_t size = sizeOf(word);
        std::size_t common;
        if (before.key != word.key) {
            // The first byte that differs; a word that ended there has a
            // zero, which no letter is.
            common = shared + static_cast<std::size_t>(__builtin_clzll(before.key ^ word.key)) / 8;
        } else if (before.size <= covered && word.size <= covered) {
            common = size;  // the same word: both end within the key
        } else {
            const std::string_view a = list(before.line), b = list(word.line);
            common = static_cast<std::size_t>(
                std::mismatch(b.begin(), b.end(), a.begin(), a.end()).first - b.begin());
        }
        tally.letters += size - common;
        if (common != size || common != sizeOf(before)) {
            ++tally.distinct;
            tally.bytes += size;
            tally.longest = std::max(tally.longest, size);
        }
    }
    return tally;
}

namespace {

// Words given as views, as a list.
class TViewList final : public TStrings {
public:
    explicit TViewList(std::span<const std::string_view> words) : words_(words) {}
    void Clear() override {}
    void Add(std::string_view) override {}
    std::size_t Count() const override { return words_.size(); }
    std::string_view Get(std::size_t index) const override { return words_[index]; }

private:
    std::span<const std::string_view> words_;
};

}  // namespace

void SortWords(std::span<std::string_view> words, std::size_t shared) {
    if (words.size() > 0xFFFFFFFFu) throw std::bad_alloc();
    const std::vector<std::string_view> copy(words.begin(), words.end());
    const TViewList list(copy);
    std::vector<std::uint32_t> order(words.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    TWordSorter().Sort(order, TLineReader(list), shared);
    for (std::size_t i = 0; i < order.size(); ++i) words[i] = copy[order[i]];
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
    const TLineReader lines(list);
    std::size_t built = 0;
    for (std::size_t i = 0; i < count; ++i) {
        meter.At(3 * i);  // between two lines
        const std::string_view line = lines(i);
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

// A part of a survey or a placing has at least this many lines: starting a
// thread for fewer would cost more than it saves.
constexpr std::size_t kLinesPerPart = std::size_t{1} << 15;

}  // namespace

void TLineSurvey::TPart::Survey(const TLineReader& lines, const std::atomic<bool>& stop,
                                TProgressMeter* meter, std::size_t parts) {
    for (std::size_t i = first; i < end; ++i) {
        if ((i & 1023) == 0) {
            // The first part reports for all, as the parts go at one pace.
            if (meter) meter->At((i - first) * parts);
            if (stop.load(std::memory_order_relaxed)) return;
        }
        const std::string_view line = lines(i);
        if (!IsProperWord(line)) {
            improper.push_back(i);
            continue;
        }
        ++sizes[TBucketedLines::BucketOf(line)];
    }
}

TLineSurvey::TLineSurvey(const TStrings& list, TProgressMeter& meter)
    : list_(list), lines_(list), sizes_(TBucketedLines::kBuckets) {
    const std::size_t count = list.Count();
    // Bucket sizes are counted in 32 bits per part.
    const std::size_t parts =
        std::max(ThreadsFor(count, kLinesPerPart), (count + 0xFFFFFFFEu) / 0xFFFFFFFFu);
    parts_.resize(parts);
    for (std::size_t p = 0; p < parts; ++p) {
        parts_[p].first = count * p / parts;
        parts_[p].end = count * (p + 1) / parts;
        // Allocated here (see TWordSorter::Reserve), but first touched by
        // the part's own thread: fresh pages cost as much as the survey.
        parts_[p].sizes.reserve(TBucketedLines::kBuckets);
        parts_[p].improper.reserve(256);
    }
    RunInParts(parts, [&](std::size_t p, const std::atomic<bool>& stop) {
        parts_[p].sizes.assign(TBucketedLines::kBuckets, 0);
        parts_[p].Survey(lines_, stop, p == 0 ? &meter : nullptr, parts);
    });
    std::size_t skipped = 0;
    for (const TPart& part : parts_) {
        skipped += part.improper.size();
        for (std::size_t b = 0; b < TBucketedLines::kBuckets; ++b) sizes_[b] += part.sizes[b];
        for (std::size_t i = 0;
             i < part.improper.size() && report_.firstSkipped.size() < TLoadReport::kKeptIndexes;
             ++i)
            report_.firstSkipped.push_back(part.improper[i]);
    }
    report_.skipped = skipped;
}

std::size_t TBucketedLines::BucketOf(std::string_view word) noexcept {
    std::size_t bucket = 0;
    for (std::size_t i = 0; i < kLetters; ++i)
        bucket = bucket * (kAlphabet + 1) +
                 (i < word.size() ? static_cast<unsigned char>(word[i]) - 'a' + 1 : 0);
    return bucket;
}

std::size_t TBucketedLines::BytesFor(const TLineSurvey& survey) noexcept {
    return (survey.list_.Count() - survey.report_.skipped) * sizeof(std::uint32_t);
}

TBucketedLines::TBucketedLines(TLineSurvey& survey, TProgressMeter& meter)
    : survey_(survey), begin_(kBuckets + 1) {
    const std::size_t count = survey.list_.Count();
    if (count > 0xFFFFFFFFu) throw std::bad_alloc();  // past 4-byte indexes
    // A counting sort by bucket. Each part places its lines after those of
    // the parts before it in each bucket, in file order: reading them is one
    // pass through the text, each bucket is one run, and its lines are in
    // the order they have in the file.
    for (std::size_t b = 0; b < kBuckets; ++b) {
        begin_[b + 1] = begin_[b] + survey.sizes_[b];
        largest_ = std::max(largest_, survey.sizes_[b]);
    }
    placed_.Allocate(begin_[kBuckets]);
    // Each part's counts become where it places its next line of each
    // bucket: 4-byte indexes, as the lines are fewer than 2^32.
    const std::size_t parts = survey.parts_.size();
    for (std::size_t b = 0; b < kBuckets; ++b) {
        std::size_t at = begin_[b];
        for (TLineSurvey::TPart& part : survey.parts_)
            at += std::exchange(part.sizes[b], static_cast<std::uint32_t>(at));
    }
    const TLineReader& lines = survey.lines_;
    std::uint32_t* const placed = placed_.Data();
    RunInParts(parts, [&](std::size_t p, const std::atomic<bool>& stop) {
        const TLineSurvey::TPart& part = survey.parts_[p];
        std::uint32_t* const at = survey.parts_[p].sizes.data();
        auto skip = part.improper.begin();
        for (std::size_t i = part.first; i < part.end; ++i) {
            if ((i & 1023) == 0) {
                if (p == 0) meter.At(count + (i - part.first) * parts);  // between two lines
                if (stop.load(std::memory_order_relaxed)) return;
            }
            if (skip != part.improper.end() && *skip == i) {
                ++skip;
                continue;
            }
            placed[at[BucketOf(lines(i))]++] = static_cast<std::uint32_t>(i);
        }
    });
}

TBucketedLines::TPlaced::~TPlaced() {
    if (IsMapped())
        memory::UnmapBig(data_, size_ * sizeof(std::uint32_t));
    else
        delete[] data_;
}

void TBucketedLines::TPlaced::Allocate(std::size_t size) {
    if (size > (static_cast<std::size_t>(-1) - 2 * memory::kHugePage) / sizeof(std::uint32_t))
        throw std::bad_alloc();
    data_ = memory::IsBig(size * sizeof(std::uint32_t))
                ? static_cast<std::uint32_t*>(memory::MapBig(size * sizeof(std::uint32_t)))
                : new std::uint32_t[size];
    size_ = size;
}

namespace {

// Sorts buckets in order on the other cores, ahead of the build on this
// one. Each bucket is sorted once, by whichever side takes it first, so the
// build never waits on a thread that fell behind or could not start.
class TSortAhead {
public:
    TSortAhead(std::span<std::uint32_t> placed, const std::vector<std::size_t>& begin,
               const TLineReader& lines, std::size_t shared, std::size_t threads,
               std::size_t largest)
        : placed_(placed),
          begin_(begin),
          lines_(lines),
          shared_(shared),
          states_(begin.size() - 1) {
        // Each thread's scratch is allocated here: see TWordSorter::Reserve.
        sorters_.resize(threads);
        for (TWordSorter& sorter : sorters_) sorter.Reserve(largest);
        if (threads > 0) BeforeThreads();
        try {
            for (std::size_t i = 0; i < threads; ++i)
                threads_.emplace_back([this, i] { Run(sorters_[i]); });
        } catch (const std::system_error&) {
            // Fewer threads, or none: the build sorts the rest itself.
        }
    }
    ~TSortAhead() {
        stop_.store(true);
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    TSortAhead(const TSortAhead&) = delete;
    TSortAhead& operator=(const TSortAhead&) = delete;

    // Returns bucket `b` sorted, sorting it with `sorter` if it is still free.
    std::span<std::uint32_t> Sorted(std::size_t b, TWordSorter& sorter) {
        std::atomic<TState>& state = states_[b];
        for (;;) {
            TState seen = TState::Free;
            if (state.compare_exchange_strong(seen, TState::Taken)) {
                sorter.Sort(Bucket(b), lines_, shared_);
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

    std::span<std::uint32_t> Bucket(std::size_t b) const noexcept {
        return placed_.subspan(begin_[b], begin_[b + 1] - begin_[b]);
    }

    void Run(TWordSorter& sorter) noexcept {
        // The threads take the buckets in order, one at a time.
        while (!stop_.load(std::memory_order_relaxed)) {
            const std::size_t b = next_.fetch_add(1, std::memory_order_relaxed);
            if (b >= states_.size()) return;
            if (begin_[b + 1] == begin_[b]) continue;
            TState seen = TState::Free;
            if (!states_[b].compare_exchange_strong(seen, TState::Taken)) continue;
            TState done = TState::Sorted;
            try {
                sorter.Sort(Bucket(b), lines_, shared_);
            } catch (...) {
                done = TState::Free;  // out of memory: the build sorts the rest
                stop_.store(true);
            }
            states_[b].store(done);
        }
    }

    const std::span<std::uint32_t> placed_;
    const std::vector<std::size_t>& begin_;
    const TLineReader& lines_;
    const std::size_t shared_;
    std::vector<std::atomic<TState>> states_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::vector<TWordSorter> sorters_;
    std::vector<std::thread> threads_;
};

}  // namespace

void TBucketedLines::SortAndInsert(TSortedInserter& inserter, TProgressMeter& meter) {
    const std::size_t count = survey_.list_.Count();
    const TLineReader& lines = survey_.lines_;
    // Skipped lines count as built, so the build ends at the total.
    const std::size_t built = 2 * count + survey_.report_.skipped;
    TWordSorter sorter;
    // A bucket shares its first letters. All cores but this one sort; a
    // small list is sorted here, as a thread would cost more than its sorts.
    // Short of memory, no thread takes any for its stack or its scratch.
    const std::size_t sorters =
        placed_.Size() < kLinesPerPart || noRoom_ ? 0 : std::max<std::size_t>(UsableCores(), 2) - 1;
    TSortAhead ahead({placed_.Data(), placed_.Size()}, begin_, lines, kLetters, sorters, largest_);
    // The buckets done are given back as the tree grows, so they do not add
    // to the peak at the end of the build. The threads sort only buckets
    // past them.
    constexpr std::size_t kLine = sizeof(std::uint32_t);
    std::size_t released = 0;  // whole huge pages
    for (std::size_t b = 0; b < kBuckets; ++b) {
        if (survey_.sizes_[b] == 0) continue;
        meter.At(built + begin_[b]);  // between two buckets: the tree is whole
        inserter.Expect(begin_[b], placed_.Size());
        const std::span<std::uint32_t> bucket = ahead.Sorted(b, sorter);
        // Sorted on another core, the words' bytes are not in this one's
        // cache: fetch some ahead, where they end first.
        constexpr std::size_t kAhead = 8;
        const std::size_t n = bucket.size();
        for (std::size_t i = 0; i < std::min(2 * kAhead, n); ++i) lines.Prefetch(bucket[i]);
        for (std::size_t i = 0; i < std::min(kAhead, n); ++i)
            __builtin_prefetch(lines(bucket[i]).data());
        for (std::size_t i = 0; i < n; ++i) {
            if (i + 2 * kAhead < n) lines.Prefetch(bucket[i + 2 * kAhead]);
            if (i + kAhead < n) __builtin_prefetch(lines(bucket[i + kAhead]).data());
            inserter.Add(lines(bucket[i]));
        }
        const std::size_t done = begin_[b + 1] * kLine / memory::kHugePage * memory::kHugePage;
        if (placed_.IsMapped() && done > released) {
            memory::ReleaseWholePages(placed_.Data(), released, done);
            released = done;
        }
    }
}

namespace {

// The length two words of buckets `a` and `b` share: as many letters as
// their buckets' first digits that agree (two different buckets never agree
// on a digit 0, the end of a word, as all digits after it are 0 too).
std::size_t SharedByBuckets(std::size_t a, std::size_t b) noexcept {
    constexpr std::size_t kDigit = kAlphabet + 1;
    std::size_t shared = 0;
    for (std::size_t scale = kDigit * kDigit; scale != 0 && a / scale == b / scale;
         scale /= kDigit) {
        a %= scale;
        b %= scale;
        ++shared;
    }
    return shared;
}

// Builds words given in ascending order (repeats allowed), all of one first
// letter, into nodes [next, end) of `nodes`, handed out in order: the
// subtree of that letter, its node first, as TSortedInserter would lay it
// out under the root. A piece gives its words past their first letter, so
// that the subtree is the one under its two letters. Nodes before
// `cleanFrom` are cleared as they are handed out. A cache line to itself:
// the builders lie side by side, and threads build neighbours at once.
class alignas(64) TRunBuilder {
public:
    TRunBuilder(TNode* nodes, std::size_t next, std::size_t end, std::size_t cleanFrom,
                std::size_t longest)
        : nodes_(nodes), next_(next), end_(end), cleanFrom_(cleanFrom) {
        path_.reserve(longest);
    }

    // Whether the word was new to the tree.
    bool Add(std::string_view word) {
        const std::size_t shared = static_cast<std::size_t>(
            std::mismatch(word.begin(), word.end(), previous_.begin(), previous_.end()).first -
            word.begin());
        // path_[i] is the node of the first i + 1 letters of the word before.
        path_.resize(shared);
        for (std::size_t i = shared; i < word.size(); ++i) {
            const TNodeLink link = Create();
            if (i > 0) nodes_[path_.back()].Children[Slot(word[i])] = link;
            path_.push_back(link);
        }
        TNode& last = nodes_[path_.back()];
        const bool added = !last.EndOfWord;
        last.EndOfWord = true;
        previous_ = word;
        return added;
    }
    // Whether the nodes came out as counted.
    bool Full() const noexcept { return next_ == end_; }

private:
    TNodeLink Create() {
        if (next_ == end_) throw std::logic_error("more nodes than counted");
        const std::size_t link = next_++;
        if (link < cleanFrom_) nodes_[link] = TNode{};
        return static_cast<TNodeLink>(link);
    }

    TNode* const nodes_;
    std::size_t next_;
    const std::size_t end_, cleanFrom_;
    std::vector<TNodeLink> path_;
    std::string_view previous_;
};

// The lines that threads have done, reported by the calling thread at fixed
// steps of them: the same reports come in every run, so a stop asked for at
// one of them comes at the same point of the work. The steps the other
// threads passed after this one's own work are reported once all are done:
// this thread never waits on them, which could wait for ever where no
// thread could be started and the parts run one after another here.
class TPace {
public:
    static constexpr std::size_t kStep = 2 * TProgressMeter::kStride;

    // Lines [0, all) report as units [first, first + all / 2).
    TPace(TProgressMeter& meter, std::size_t first, std::size_t all) noexcept
        : meter_(meter), first_(first), all_(all) {}
    // From any thread.
    void Done(std::size_t lines) noexcept { done_.fetch_add(lines, std::memory_order_relaxed); }
    // On the reporting thread: each step passed so far. Throws TCancelled.
    void Report() { ReportTo(std::min(done_.load(std::memory_order_relaxed), all_)); }
    // The same once all lines are done.
    void ReportAll() { ReportTo(all_); }

private:
    void ReportTo(std::size_t done) {
        while (next_ + kStep <= done) {
            next_ += kStep;
            meter_.At(first_ + next_ / 2);
        }
    }

    TProgressMeter& meter_;
    const std::size_t first_, all_;
    std::atomic<std::size_t> done_{0};
    std::size_t next_ = 0;
};

// Fewer cores than this build on one, the others sorting ahead.
constexpr std::size_t kParallelBuildCores = 3;
// Lists below this many lines are built on one core.
constexpr std::size_t kParallelBuildLines = std::size_t{1} << 16;

}  // namespace

bool LoadsOnAllCores() noexcept {
    return UsableCores() >= kParallelBuildCores;
}

bool TBucketedLines::BuildInParallel(TNodePool& pool, TStrings* listing, TProgressMeter& meter,
                                     TLettersListed& letters) {
    const std::size_t cores = UsableCores();
    const std::size_t placed = placed_.Size();
    // On two cores one builds while the other sorts ahead, as fast as both
    // doing each in turn, and without the counting.
    if (cores < kParallelBuildCores || placed < kParallelBuildLines) return false;
    const std::size_t count = survey_.list_.Count();
    const std::size_t built = 2 * count + survey_.report_.skipped;
    const TLineReader& lines = survey_.lines_;
    constexpr std::size_t kPerLetter = kBuckets / (kAlphabet + 1);

    // The buckets that hold words, in order.
    std::vector<std::uint32_t> full;
    for (std::size_t b = 0; b < kBuckets; ++b)
        if (survey_.sizes_[b] != 0) full.push_back(static_cast<std::uint32_t>(b));

    // Sorted and counted on all cores: a bucket takes a node for each
    // letter of its first word past what it shares with the bucket before,
    // and for each letter of each word past what it shares with the word
    // before it.
    // Also what the listing of each bucket takes, and its longest word. Only
    // the buckets that hold words: fresh scratch costs as much as the sort.
    struct TCounted {
        std::size_t nodes, words, bytes, longest;
    };
    std::vector<TCounted> counted(full.size());
    std::atomic<std::size_t> cursor{0};
    TPace sorting(meter, built, placed);
    // The threads' scratch is allocated here: see TWordSorter::Reserve.
    std::vector<TWordSorter> sorters(cores);
    for (TWordSorter& sorter : sorters) sorter.Reserve(largest_);
    RunInParts(cores, [&](std::size_t part, const std::atomic<bool>& stop) {
        TWordSorter& sorter = sorters[part];
        {
            for (;;) {
                if (part == 0) sorting.Report();
                if (stop.load(std::memory_order_relaxed)) return;
                const std::size_t at = cursor.fetch_add(1, std::memory_order_relaxed);
                if (at >= full.size()) break;
                const std::size_t b = full[at];
                const std::span<std::uint32_t> bucket(placed_.Data() + begin_[b],
                                                      begin_[b + 1] - begin_[b]);
                sorter.Sort(bucket, lines, kLetters);
                const TWordSorter::TTally tally = sorter.Tally(lines, kLetters);
                const std::size_t made =
                    tally.first + tally.letters - (at == 0 ? 0 : SharedByBuckets(full[at - 1], b));
                counted[at] = {made, tally.distinct, tally.bytes, tally.longest};
                sorting.Done(bucket.size());
            }
        }
    });
    sorting.ReportAll();
    std::vector<TWordSorter>().swap(sorters);  // not kept through the build
    // Built in pieces of the words under one first two letters, a few pieces
    // a part: parts of whole first letters left a core with twice the nodes
    // of another on a list of English-like words. A letter's node comes
    // first in its run, made here; then its pieces' runs, in order, as one
    // build would lay them out. Piece 0 of a letter is its one-letter word,
    // a mark on that node.
    constexpr std::size_t kPerPiece = kAlphabet + 1;  // buckets
    struct TPiece {
        std::size_t letter, second;  // its bucket digits
        std::size_t nodes = 0, words = 0, bytes = 0, longest = 0;
        std::size_t first = 0;  // its first node
    };
    std::vector<TPiece> pieces;
    // The empty word's bucket makes no node.
    std::vector<std::size_t> letterNodes(kAlphabet + 1);
    for (std::size_t at = 0; at < full.size(); ++at) {
        const std::size_t l = full[at] / kPerLetter;
        if (l == 0) continue;
        const std::size_t second = full[at] % kPerLetter / kPerPiece;
        if (pieces.empty() || pieces.back().letter != l || pieces.back().second != second)
            pieces.push_back({l, second});
        TPiece& piece = pieces.back();
        // The letter's first bucket counts the letter's node.
        piece.nodes += counted[at].nodes - (letterNodes[l] == 0 ? 1 : 0);
        piece.words += counted[at].words;
        piece.bytes += counted[at].bytes;
        piece.longest = std::max(piece.longest, counted[at].longest);
        letterNodes[l] += counted[at].nodes;
    }
    std::size_t total = 0;
    for (std::size_t n : letterNodes) total += n;

    std::size_t cleanFrom = 0;
    TNodeLink first;
    try {
        first = pool.ReserveRun(total, &cleanFrom);
    } catch (const std::bad_alloc&) {
        noRoom_ = true;
        return false;  // built one by one, to run out where that runs out
    }
    TNode* const storage = pool.RunStorage();
    std::vector<std::size_t> letterFirst(kAlphabet + 2, first);
    for (std::size_t l = 1; l <= kAlphabet; ++l) {
        letterFirst[l + 1] = letterFirst[l] + letterNodes[l];
        if (letterNodes[l] != 0 && letterFirst[l] < cleanFrom) storage[letterFirst[l]] = TNode{};
    }
    for (std::size_t p = 0, next = 0; p < pieces.size(); ++p) {
        TPiece& piece = pieces[p];
        if (p == 0 || pieces[p - 1].letter != piece.letter) next = letterFirst[piece.letter] + 1;
        piece.first = next;
        next += piece.nodes;
    }
    // Parts of whole pieces in order, of about as many nodes each, a few a
    // core: each core takes the next part as it is done with one. Part k
    // takes the pieces [partFrom[k], partFrom[k + 1]), and the empty word in
    // part 0.
    constexpr std::size_t kPartsPerCore = 4;
    const std::size_t partNodes = std::max<std::size_t>(total / (cores * kPartsPerCore), 1);
    TNode& root = pool[TNodePool::kRoot];
    const bool empty = survey_.sizes_[0] != 0 && !root.EndOfWord;
    std::vector<std::size_t> partFrom{0}, partLines, partBytes;
    {
        std::size_t nodes = 0, words = empty, text = 0;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            nodes += pieces[p].nodes;
            words += pieces[p].words;
            text += pieces[p].bytes;
            if (p + 1 == pieces.size() || nodes >= partNodes) {
                partFrom.push_back(p + 1);
                partLines.push_back(std::exchange(words, 0));
                partBytes.push_back(std::exchange(text, 0));
                nodes = 0;
            }
        }
        if (partLines.empty()) {  // the empty word alone
            partFrom.push_back(0);
            partLines.push_back(words);
            partBytes.push_back(0);
        }
    }
    const std::size_t parts = partLines.size();
    // Each piece's builder gets its memory here: see TWordSorter::Reserve.
    std::vector<TRunBuilder> builders;
    builders.reserve(pieces.size());
    for (const TPiece& piece : pieces)
        builders.emplace_back(storage, piece.first, piece.first + piece.nodes, cleanFrom,
                              piece.longest);
    // Where a part's lines lie in the buckets: parts follow each other there.
    const auto bucketOf = [&](std::size_t p) {
        return p == pieces.size() ? kBuckets
                                  : pieces[p].letter * kPerLetter + pieces[p].second * kPerPiece;
    };
    // The lines of each huge page of them go back once every part that
    // reads them is done, so that they do not add to the peak at the end.
    constexpr std::size_t kLine = sizeof(std::uint32_t);
    const std::size_t pages =
        placed_.IsMapped() ? (placed * kLine + memory::kHugePage - 1) / memory::kHugePage : 0;
    std::vector<std::atomic<std::uint32_t>> readers(pages);
    const auto pagesOf = [&](std::size_t k) {
        const std::size_t from = begin_[k == 0 ? 0 : bucketOf(partFrom[k])] * kLine;
        const std::size_t to = begin_[bucketOf(partFrom[k + 1])] * kLine;
        return from < to ? std::pair{from / memory::kHugePage, (to - 1) / memory::kHugePage + 1}
                         : std::pair{std::size_t{0}, std::size_t{0}};
    };
    if (pages != 0)
        for (std::size_t k = 0; k < parts; ++k)
            for (auto [pg, last] = pagesOf(k); pg < last; ++pg) ++readers[pg];
    std::atomic<bool> stop{false}, miscounted{false};
    TPace building(meter, built + placed / 2, placed);
    building.Done(survey_.sizes_[0]);  // the empty word takes no node
    // Reports and takes a cancel on this thread, which takes part 0 and then
    // whatever parts are left.
    const std::thread::id reporter = std::this_thread::get_id();
    const auto buildPart = [&](std::size_t k, TStringList::TPartWriter* writer) {
        try {
            if (k == 0 && empty && writer) writer->Add({});
            for (std::size_t p = partFrom[k]; p < partFrom[k + 1]; ++p) {
                const TPiece& piece = pieces[p];
                TRunBuilder& builder = builders[p];
                for (std::size_t b = bucketOf(p); b < bucketOf(p) + kPerPiece; ++b) {
                    if (survey_.sizes_[b] == 0) continue;
                    if (std::this_thread::get_id() == reporter) building.Report();
                    if (stop.load(std::memory_order_relaxed)) return;
                    const std::size_t n = begin_[b + 1] - begin_[b];
                    const std::uint32_t* const bucket = placed_.Data() + begin_[b];
                    if (piece.second == 0) {
                        storage[letterFirst[piece.letter]].EndOfWord = true;
                        if (writer) writer->Add(lines(bucket[0]));
                        building.Done(n);
                        continue;
                    }
                    constexpr std::size_t kAhead = 8;
                    for (std::size_t i = 0; i < n; ++i) {
                        if (i + 2 * kAhead < n) lines.Prefetch(bucket[i + 2 * kAhead]);
                        if (i + kAhead < n) __builtin_prefetch(lines(bucket[i + kAhead]).data());
                        // Below the letter's node, which is not the piece's.
                        const std::string_view word = lines(bucket[i]);
                        if (builder.Add(word.substr(1)) && writer) writer->Add(word);
                    }
                    building.Done(n);
                }
                if (!builder.Full()) miscounted.store(true);
            }
            for (auto [pg, last] = pagesOf(k); pg < last && pages != 0; ++pg)
                if (readers[pg].fetch_sub(1, std::memory_order_acq_rel) == 1)
                    memory::ReleaseWholePages(
                        placed_.Data(), pg * memory::kHugePage,
                        std::min((pg + 1) * memory::kHugePage, placed * kLine));
        } catch (...) {
            stop.store(true);
            throw;
        }
    };
    // The new words go straight into the listing, each part into its own
    // place; a listing of some other kind gets them from a plain one.
    auto* plain = dynamic_cast<TStringList*>(listing);
    TStringList other;
    TStringList* const target = plain ? plain : listing ? &other : nullptr;
    const std::size_t listed = target ? target->Count() : 0;
    if (target)
        target->AppendInParts(
            partLines, partBytes,
            [&](std::size_t k, TStringList::TPartWriter writer) { buildPart(k, &writer); });
    else
        RunInParts(parts, [&](std::size_t k, const std::atomic<bool>&) { buildPart(k, nullptr); });
    try {
        if (miscounted.load()) throw std::logic_error("the parallel build miscounted its nodes");
        building.ReportAll();
    } catch (...) {
        if (target) target->Truncate(listed);  // as the tree, without the new words
        throw;
    }
    // Nothing can fail from here on: the pieces join their letters' nodes,
    // and these the root.
    pool.AdoptRun(total);
    for (const TPiece& piece : pieces)
        if (piece.second != 0 && piece.nodes != 0)
            storage[letterFirst[piece.letter]].Children[piece.second - 1] =
                static_cast<TNodeLink>(piece.first);
    for (std::size_t l = 1; l <= kAlphabet; ++l)
        if (letterNodes[l] != 0) root.Children[l - 1] = static_cast<TNodeLink>(letterFirst[l]);
    if (survey_.sizes_[0] != 0) root.EndOfWord = true;
    for (const TPiece& piece : pieces) {
        const std::size_t at = TLettersListed::Piece(piece.letter - 1, piece.second);
        letters.lines[at] = piece.words;
        letters.bytes[at] = piece.bytes;
    }
    if (listing && !plain) {
        listing->ReserveMore(other.Count(), other.TotalBytes());
        for (std::size_t i = 0; i < other.Count(); ++i) listing->Add(other.Get(i));
    }
    return true;
}

namespace {

// What `word` shares with `before` from its start, and whether it comes
// after it; both proper words, of `lines`. Eight bytes at a time: a byte by
// byte search and a comparison after it took most of the count.
struct TFollows {
    std::size_t shared;
    bool after;
};
TFollows Follows(const TLineReader& lines, std::string_view before, std::string_view word) {
    for (std::size_t depth = 0;; depth += 8) {
        // A word that ended reads as zeros, which no letter is.
        const std::uint64_t a = lines.KeyAt(before, depth), b = lines.KeyAt(word, depth);
        if (a != b) return {depth + static_cast<std::size_t>(std::countl_zero(a ^ b)) / 8, b > a};
        if (depth + 8 >= word.size() && depth + 8 >= before.size()) return {word.size(), false};
    }
}

}  // namespace

bool BuildListingInParallel(TNodePool& pool, const TStrings& list, TProgressMeter& meter,
                            TLettersListed& letters) {
    const std::size_t cores = UsableCores();
    const std::size_t count = list.Count();
    if (cores < kParallelBuildCores || count < kParallelBuildLines) return false;
    const TLineReader lines(list);
    // Where each first letter begins, if the list is in order; the empty
    // word, if there, comes first.
    std::vector<std::size_t> begin(kAlphabet + 2, count);
    for (std::size_t l = 1; l <= kAlphabet; ++l) {
        const char letter = static_cast<char>('a' + l - 1);
        std::size_t lo = 0, hi = count;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const std::string_view word = lines(mid);
            if (word.empty() || word[0] < letter)
                lo = mid + 1;
            else
                hi = mid;
        }
        begin[l] = lo;
    }
    begin[0] = 0;
    const bool empty = begin[1] == 1 && lines(0).empty();
    if (begin[1] != (empty ? 1u : 0u)) return false;
    // Out of order, the searches may cross: then every line is not looked at.
    for (std::size_t l = 1; l <= kAlphabet; ++l)
        if (begin[l] > begin[l + 1]) return false;

    // Counted and checked on all cores: each word must begin with its
    // letter, be proper and come after the one before it. A word takes a
    // node for each letter past what it shares with the word before.
    struct TCounted {
        std::size_t nodes = 0, words = 0, bytes = 0, longest = 0;
        bool listing = true;
        // By second letter, as TLettersListed keeps them.
        std::array<std::size_t, kAlphabet + 1> pieceWords{}, pieceBytes{};
    };
    std::vector<TCounted> counted(kAlphabet + 1);
    std::atomic<std::size_t> cursor{1};
    RunInParts(
        std::min<std::size_t>(cores, kAlphabet), [&](std::size_t, const std::atomic<bool>& stop) {
            for (;;) {
                const std::size_t l = cursor.fetch_add(1, std::memory_order_relaxed);
                if (l > kAlphabet || stop.load(std::memory_order_relaxed)) return;
                // Counted here: the letters' counts side by side share cache
                // lines, and adding to them there took most of the time.
                TCounted c;
                const char letter = static_cast<char>('a' + l - 1);
                std::string_view previous;
                for (std::size_t i = begin[l]; i < begin[l + 1]; ++i) {
                    const std::string_view word = lines(i);
                    const bool proper = !word.empty() && word[0] == letter && IsProperWord(word);
                    const TFollows follows =
                        proper ? Follows(lines, previous, word) : TFollows{0, false};
                    if (!follows.after) {
                        c.listing = false;
                        break;
                    }
                    c.nodes += word.size() - follows.shared;
                    c.bytes += word.size();
                    const std::size_t second = TLettersListed::SecondOf(word);
                    ++c.pieceWords[second];
                    c.pieceBytes[second] += word.size();
                    c.longest = std::max(c.longest, word.size());
                    previous = word;
                }
                c.words = begin[l + 1] - begin[l];
                counted[l] = c;
                if (!c.listing) return;
            }
        });
    std::size_t total = 0;
    for (std::size_t l = 1; l <= kAlphabet; ++l) {
        if (!counted[l].listing) return false;
        total += counted[l].nodes;
    }

    std::size_t cleanFrom = 0;
    TNodeLink first;
    try {
        first = pool.ReserveRun(total, &cleanFrom);
    } catch (const std::bad_alloc&) {
        return false;  // built one by one, to run out where that runs out
    }
    TNode* const storage = pool.RunStorage();
    std::vector<std::size_t> letterFirst(kAlphabet + 2, first);
    for (std::size_t l = 1; l <= kAlphabet; ++l)
        letterFirst[l + 1] = letterFirst[l] + counted[l].nodes;
    // Parts of about as many nodes each, of whole first letters in order.
    std::vector<std::size_t> firsts{1};
    for (std::size_t l = 1, sum = 0; l <= kAlphabet; ++l) {
        sum += counted[l].nodes;
        if (l == kAlphabet || (total != 0 && sum * cores >= total * firsts.size()))
            firsts.push_back(l + 1);
    }
    std::vector<TRunBuilder> builders;
    builders.reserve(kAlphabet + 1);
    for (std::size_t l = 0; l <= kAlphabet; ++l)
        builders.emplace_back(storage, letterFirst[l], letterFirst[l + 1], cleanFrom,
                              l == 0 ? 0 : counted[l].longest);
    // A line is three units, as in the one pass.
    TPace building(meter, 0, 6 * count);
    std::atomic<bool> miscounted{false};
    RunInParts(firsts.size() - 1, [&](std::size_t k, const std::atomic<bool>& stop) {
        constexpr std::size_t kChunk = 4096;
        for (std::size_t l = firsts[k]; l < firsts[k + 1]; ++l) {
            TRunBuilder& builder = builders[l];
            for (std::size_t i = begin[l]; i < begin[l + 1]; i += kChunk) {
                if (k == 0) building.Report();
                if (stop.load(std::memory_order_relaxed)) return;
                const std::size_t end = std::min(i + kChunk, begin[l + 1]);
                for (std::size_t j = i; j < end; ++j) builder.Add(lines(j));
                building.Done(6 * (end - i));
            }
            if (!builder.Full()) miscounted.store(true);
        }
    });
    if (miscounted.load()) throw std::logic_error("the parallel build miscounted its nodes");
    building.ReportAll();
    // Nothing can fail from here on: the new tree joins the root.
    pool.AdoptRun(total);
    TNode& root = pool[TNodePool::kRoot];
    for (std::size_t l = 1; l <= kAlphabet; ++l)
        if (counted[l].nodes != 0) root.Children[l - 1] = static_cast<TNodeLink>(letterFirst[l]);
    if (empty) root.EndOfWord = true;
    for (std::size_t l = 1; l <= kAlphabet; ++l)
        for (std::size_t second = 0; second <= kAlphabet; ++second) {
            letters.lines[TLettersListed::Piece(l - 1, second)] = counted[l].pieceWords[second];
            letters.bytes[TLettersListed::Piece(l - 1, second)] = counted[l].pieceBytes[second];
        }
    return true;
}

}  // namespace wordtrie
