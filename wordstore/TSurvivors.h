#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TNodePool.h"
#include "TProgress.h"

namespace wordtrie {

// Find words by copying the survivors, the words without 'a', 'o' and 'e',
// into a new pool instead of freeing in place: the survivors are usually
// few, and dropping the old storage whole is cheaper than freeing every dead
// node. The tree is read once, up front; the copy is then built without it,
// so the old storage can go before the new is filled.
class TSurvivors {
public:
    // Reads the tree of `from`, which is not changed. Throws std::bad_alloc,
    // also when the copy would need more than `most` nodes. Counts the nodes
    // read on `meter`, which may stop it.
    TSurvivors(const TNodePool& from, std::size_t most, TProgressMeter& meter);
    // The nodes of the copy, its root included.
    std::size_t Nodes() const noexcept { return nodes_; }
    // Builds the copy into `to`, a pool holding only its root, with room for
    // Nodes() nodes within its limit already made.
    void BuildInto(TNodePool& to) noexcept;

    // The rule below; the first entry that breaks it, or an empty string.
    std::string Check() const;

private:
    // The tests' own code, which breaks the rule on purpose.
    friend struct TSurvivorsTestAccess;

    // Rule: the entries are in breadth-first order, so the children of an
    // entry, which follow each other, all come after it ("children after
    // their parent"); the pass from the leaves up relies on it.
    struct TEntry {
        TNodeLink source;
        std::uint32_t firstChild;  // the entries of its children follow each other
        std::uint8_t children;
        std::uint8_t slot;  // the letter from its parent
        bool endOfWord;
        bool live;  // a survivor at or below it
    };
    struct TPending {
        std::uint32_t entry;
        TNodeLink parentCopy;
    };
    std::vector<TEntry, THugePageAllocator<TEntry>> entries_;
    std::vector<TPending, THugePageAllocator<TPending>> pending_;
    std::size_t nodes_ = 0;
};

}  // namespace wordtrie
