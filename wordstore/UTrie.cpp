#include "UTrie.h"

#include <algorithm>
#include <new>
#include <optional>

#include "TSurvivors.h"

namespace wordtrie {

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
    std::optional<TSurvivors> survivors;
    std::optional<TNodePool> storage;
    try {
        // Both trees count against the limit. A copy of more than an eighth
        // of the tree costs more memory than it saves time: then the filter
        // runs in place.
        storage.emplace();
        const std::size_t limit = nodes_.Limit(), live = nodes_.LiveCount();
        storage->SetLimit(std::min(limit > live ? limit - live : 0, live / 8 + 64));
        survivors.emplace(nodes_, storage->Limit(), meter);
        storage->Reserve(survivors->Nodes());
    } catch (const std::bad_alloc&) {
        // No room for a copy: filter in place, which makes no nodes.
        Filter(nodes_, Root, {}, &meter);
        meter.Finish();
        return;
    }
    // Nothing can fail from here on. The old tree's memory goes before the
    // copy is made, so the two are never held at once.
    nodes_.FreeAllButRoot();
    survivors->BuildInto(*storage);
    nodes_.SwapNodes(*storage);
    meter.Finish();
}

TLoadReport TTrie::LoadFrom(const TStrings& list, TProgress* progress) {
    // A line is a unit of each of three passes: the survey, the placing by
    // bucket, and the sorting and building.
    TProgressMeter meter(progress, 3 * list.Count());
    // The new tree is built where the old one was; whatever it leaves over
    // goes back at the end, even when the load fails or is stopped.
    nodes_.FreeAllButRootKeepingStorage();
    struct TRelease {
        TNodePool& pool;
        ~TRelease() { pool.ReleaseUnused(); }
    } release{nodes_};
    const TLineSurvey survey(list, meter);
    TSortedInserter inserter(nodes_, Root);
    if (survey.Sorted()) {
        survey.InsertInOrder(inserter, meter);  // a file this program saved
    } else {
        // The scratch takes the place of kept node storage, not more memory.
        nodes_.ReleaseKept(TBucketedLines::BytesFor(survey));
        TBucketedLines buckets(survey, meter);
        buckets.SortAndInsert(inserter, meter);
    }
    meter.Finish();
    return survey.Report();
}

}  // namespace wordtrie
