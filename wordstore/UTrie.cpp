#include "UTrie.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <new>

namespace wordtrie {

namespace {

// Buckets by the first two letters: the empty word, then for each first
// letter the one-letter word and the 26 second letters. Bucket order is the
// order of the words.
constexpr std::size_t kBuckets = 1 + kAlphabet * (kAlphabet + 1);
constexpr std::size_t kReleaseStep = std::size_t{2} << 20;

std::size_t BucketOf(std::string_view word) noexcept {
    if (word.empty()) return 0;
    const std::size_t first = static_cast<unsigned char>(word[0]) - 'a';
    const std::size_t second = word.size() > 1 ? static_cast<unsigned char>(word[1]) - 'a' + 1 : 0;
    return 1 + first * (kAlphabet + 1) + second;
}

}  // namespace

void TTrie::ShowIn(TStrings& list) const {
    list.Clear();
    Collect(nodes_, Root, {}, list);
    list.ReleaseSpare();  // a list of fewer words than the last holds less memory
}

void TTrie::FindWords() {
    try {
        TNodePool kept;
        // Both pools count against the limit. A copy of more than an eighth
        // of the tree costs more memory than it saves time: then the filter
        // runs in place.
        const std::size_t limit = nodes_.Limit(), live = nodes_.LiveCount();
        kept.SetLimit(std::min(limit > live ? limit - live : 0, live / 8 + 64));
        CopyFiltered(nodes_, kept);
        nodes_.SwapNodes(kept);  // the old nodes go with `kept`, all at once
    } catch (const std::bad_alloc&) {
        // No room for a copy: filter in place, which makes no nodes.
        Filter(nodes_, Root, {});
    }
}

TLoadReport TTrie::LoadFrom(const TStrings& list) {
    Clear();
    TLoadReport report;
    const std::size_t count = list.Count();
    // Lines inserted in ascending order build the tree in pre-order, each
    // from where it parts from the line before: far fewer steps and cache
    // misses than in file order. The set is the same either way.
    std::array<std::size_t, kBuckets> sizes{};
    std::vector<std::size_t> improper;  // ascending
    bool sorted = true;
    std::string_view previous;
    for (std::size_t i = 0; i < count; ++i) {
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
        ++sizes[BucketOf(line)];
    }

    TSortedInserter inserter(nodes_, Root);
    if (sorted) {  // a file this program saved
        auto skip = improper.begin();
        for (std::size_t i = 0; i < count; ++i) {
            if (skip != improper.end() && *skip == i) {
                ++skip;
                continue;
            }
            inserter.Add(list.Get(i));
        }
        return report;
    }
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        for (std::size_t i = 0; i < count; ++i) Insert(nodes_, Root, list.Get(i));
        return report;
    }

    // A counting sort of the line indexes by bucket, then each bucket sorted
    // and inserted on its own: the scratch is 4 bytes a line plus one bucket.
    std::array<std::size_t, kBuckets + 1> begin{};
    for (std::size_t b = 0; b < kBuckets; ++b) begin[b + 1] = begin[b] + sizes[b];
    std::vector<std::uint32_t, THugePageAllocator<std::uint32_t>> order(begin[kBuckets]);
    {
        std::array<std::size_t, kBuckets> next;
        std::copy(begin.begin(), begin.end() - 1, next.begin());
        auto skip = improper.begin();
        for (std::size_t i = 0; i < count; ++i) {
            if (skip != improper.end() && *skip == i) {
                ++skip;
                continue;
            }
            order[next[BucketOf(list.Get(i))]++] = static_cast<std::uint32_t>(i);
        }
    }
    TWordSorter sorter;
    std::vector<std::string_view> bucket;
    bucket.reserve(*std::max_element(sizes.begin(), sizes.end()));
    // The indexes of the buckets done are given back as the tree grows, so
    // they do not add to the peak at the end of the build.
    std::size_t released = 0;
    const bool mapped = order.size() * sizeof(order[0]) >= THugePageAllocator<char>::kThreshold;
    char* const orderBytes = reinterpret_cast<char*>(order.data());
    for (std::size_t b = 0; b < kBuckets; ++b) {
        if (sizes[b] == 0) continue;
        bucket.clear();
        for (std::size_t k = begin[b]; k < begin[b + 1]; ++k) bucket.push_back(list.Get(order[k]));
        sorter.Sort(bucket, 2);  // a bucket shares its first two letters
        for (std::string_view word : bucket) inserter.Add(word);
        const std::size_t done = begin[b + 1] * sizeof(order[0]) / kReleaseStep * kReleaseStep;
        if (mapped && done > released) {
            madvise(orderBytes + released, done - released, MADV_DONTNEED);
            released = done;
        }
    }
    return report;
}

}  // namespace wordtrie
