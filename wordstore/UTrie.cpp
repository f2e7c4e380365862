#include "UTrie.h"

namespace wordtrie {

void TTrie::ShowIn(TStrings& list) const {
    list.Clear();
    Collect(nodes_, Root, {}, list);
}

TLoadReport TTrie::LoadFrom(const TStrings& list) {
    Clear();
    TLoadReport report;
    const std::size_t count = list.Count();
    for (std::size_t i = 0; i < count; ++i) {
        if (Insert(nodes_, Root, list.Get(i))) continue;
        if (report.firstSkipped.size() < TLoadReport::kKeptIndexes)
            report.firstSkipped.push_back(i);
        ++report.skipped;
    }
    return report;
}

}  // namespace wordtrie
