#include "UTrie.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>

namespace wordtrie {

namespace {

// Buckets by the first three letters, each a digit from 0 (the word has
// ended) to 26 ('z'): bucket order is the order of the words, and a bucket
// holds about fifty words of a big list, few enough to sort fast.
constexpr std::size_t kBucketLetters = 3;
constexpr std::size_t kBuckets = (kAlphabet + 1) * (kAlphabet + 1) * (kAlphabet + 1);
constexpr std::size_t kReleaseStep = std::size_t{2} << 20;

std::size_t BucketOf(std::string_view word) noexcept {
    std::size_t bucket = 0;
    for (std::size_t i = 0; i < kBucketLetters; ++i)
        bucket = bucket * (kAlphabet + 1) +
                 (i < word.size() ? static_cast<unsigned char>(word[i]) - 'a' + 1 : 0);
    return bucket;
}

}  // namespace

void TTrie::ShowIn(TStrings& list) const {
    list.Clear();
    Collect(nodes_, Root, {}, list);
    list.ReleaseSpare();  // a list of fewer words than the last holds less memory
}

void TTrie::FindWords(TProgress* progress) {
    // A node read is a unit. A stop can come only while the tree is read for
    // the copy, which leaves it as it was, or between two nodes of the filter
    // in place, which leaves part of it filtered; building the copy takes a
    // moment and is not stopped.
    TProgressMeter meter(progress, nodes_.LiveCount());
    std::optional<TFilteredCopy> copy;
    TNodePool kept;
    try {
        // Both trees count against the limit. A copy of more than an eighth
        // of the tree costs more memory than it saves time: then the filter
        // runs in place.
        const std::size_t limit = nodes_.Limit(), live = nodes_.LiveCount();
        kept.SetLimit(std::min(limit > live ? limit - live : 0, live / 8 + 64));
        copy.emplace(nodes_, kept.Limit(), meter);
        kept.Reserve(copy->Nodes());
    } catch (const std::bad_alloc&) {
        // No room for a copy: filter in place, which makes no nodes.
        Filter(nodes_, Root, {}, &meter);
        meter.Finish();
        return;
    }
    // Nothing can fail from here on. The old tree's memory goes before the
    // copy is made, so the two are never held at once.
    nodes_.FreeAllButRoot();
    copy->BuildInto(kept);
    nodes_.SwapNodes(kept);
    meter.Finish();
}

TLoadReport TTrie::LoadFrom(const TStrings& list, TProgress* progress) {
    const std::size_t count = list.Count();
    // One line is one unit of each pass: the survey, the placing by bucket,
    // the sorting and building. A sorted list skips the placing, and each of
    // its lines counts twice in the build.
    TProgressMeter meter(progress, 3 * count);
    // The new tree is built where the old one was; whatever it leaves over
    // goes back at the end, even when the load fails.
    nodes_.FreeAllButRootKeepingStorage();
    struct TRelease {
        TNodePool& pool;
        ~TRelease() { pool.ReleaseUnused(); }
    } release{nodes_};
    TLoadReport report;
    // Lines inserted in ascending order build the tree in pre-order, each
    // from where it parts from the line before: far fewer steps and cache
    // misses than in file order. The set is the same either way.
    std::vector<std::uint32_t> sizes(kBuckets);
    std::vector<std::size_t> improper;  // ascending
    bool sorted = true;
    std::string_view previous;
    for (std::size_t i = 0; i < count; ++i) {
        meter.At(i);
        const std::string_view line = list.Get(i);
        if (!IsProperWord(line)) {
            if (report.firstSkipped.size() < TLoadReport::kKeptIndexes)
                report.firstSkipped.push_back(i);
            ++report.skipped;
            improper.push_back(i);
            continue;
        }
        sorted = sorted && previous <= line;
        previous = line;
        ++sizes[BucketOf(line)];  // unused past 2^32 lines, see below
    }

    TSortedInserter inserter(nodes_, Root);
    if (sorted) {  // a file this program saved
        auto skip = improper.begin();
        for (std::size_t i = 0; i < count; ++i) {
            meter.At(count + 2 * i);  // between two words: the tree is whole
            if (skip != improper.end() && *skip == i) {
                ++skip;
                continue;
            }
            inserter.Add(list.Get(i));
        }
        meter.Finish();
        return report;
    }
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        for (std::size_t i = 0; i < count; ++i) Insert(nodes_, Root, list.Get(i));
        return report;
    }

    // A counting sort of the lines by bucket, then each bucket sorted and
    // inserted on its own. The lines are placed in file order, so reading
    // them is one pass through the text, and each bucket is one run.
    std::vector<std::uint32_t> begin(kBuckets + 1);
    for (std::size_t b = 0; b < kBuckets; ++b) begin[b + 1] = begin[b] + sizes[b];
    nodes_.ReleaseKept(begin[kBuckets] * sizeof(std::string_view));
    std::vector<std::string_view, THugePageAllocator<std::string_view>> placed(begin[kBuckets]);
    {
        std::vector<std::uint32_t> next(begin.begin(), begin.end() - 1);
        auto skip = improper.begin();
        for (std::size_t i = 0; i < count; ++i) {
            meter.At(count + i);
            if (skip != improper.end() && *skip == i) {
                ++skip;
                continue;
            }
            const std::string_view line = list.Get(i);
            placed[next[BucketOf(line)]++] = line;
        }
    }
    TWordSorter sorter;
    // The buckets done are given back as the tree grows, so they do not add
    // to the peak at the end of the build.
    std::size_t released = 0;
    const bool mapped = placed.size() * sizeof(placed[0]) >= THugePageAllocator<char>::kThreshold;
    char* const placedBytes = reinterpret_cast<char*>(placed.data());
    // Skipped lines count as built, so the build ends at the total.
    const std::size_t built = 2 * count + report.skipped;
    for (std::size_t b = 0; b < kBuckets; ++b) {
        if (sizes[b] == 0) continue;
        meter.At(built + begin[b]);  // between two buckets: the tree is whole
        const std::span<std::string_view> bucket(placed.data() + begin[b], sizes[b]);
        sorter.Sort(bucket, kBucketLetters);  // a bucket shares its first letters
        for (std::string_view word : bucket) inserter.Add(word);
        const std::size_t done = begin[b + 1] * sizeof(placed[0]) / kReleaseStep * kReleaseStep;
        if (mapped && done > released) {
            madvise(placedBytes + released, done - released, MADV_DONTNEED);
            released = done;
        }
    }
    meter.Finish();
    return report;
}

}  // namespace wordtrie
