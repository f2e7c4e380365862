#include "TSurvivors.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

namespace wordtrie {

TSurvivors::TSurvivors(const TNodePool& from, std::size_t most, TProgressMeter& meter) {
    // Only paths without a filtered letter can hold a survivor, so the walk
    // never goes below one. The tree is read breadth first, each node asked
    // for well before its turn, so that the reads overlap instead of each
    // waiting for the one before.
    constexpr TNodeLink root = TNodePool::kRoot;
    constexpr std::size_t kAhead = 16;
    // Nodes read that do not survive cost memory here: past twice the nodes the
    // copy may have, filtering in place is the better deal.
    const std::size_t read = 2 * std::min<std::size_t>(most, std::numeric_limits<TNodeLink>::max());
    entries_.reserve(std::min(read, from.LiveCount()));  // no copying as it grows
    entries_.push_back({root, 0, 0, 0, false, false});
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        meter.At(i);
        if (i + kAhead < entries_.size()) {
            const char* ahead = reinterpret_cast<const char*>(&from[entries_[i + kAhead].source]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + sizeof(TNode) - 1);
        }
        const TNode& node = from[entries_[i].source];
        const std::uint32_t open = ChildMask(node) & ~kFilteredLetters;
        entries_[i].endOfWord = node.EndOfWord;
        entries_[i].firstChild = static_cast<std::uint32_t>(entries_.size());
        entries_[i].children = static_cast<std::uint8_t>(std::popcount(open));
        if (entries_.size() + kAlphabet > read) throw std::bad_alloc();
        for (std::uint32_t rest = open; rest != 0; rest &= rest - 1) {
            const unsigned slot = static_cast<unsigned>(std::countr_zero(rest));
            entries_.push_back(
                {node.Children[slot], 0, 0, static_cast<std::uint8_t>(slot), false, false});
        }
    }
    // From the leaves up: which nodes have a survivor at or below them.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        TEntry& e = entries_[i];
        e.live = e.endOfWord;
        for (std::size_t c = e.firstChild; !e.live && c < e.firstChild + e.children; ++c)
            e.live = entries_[c].live;
    }
    nodes_ = 1 + static_cast<std::size_t>(std::count_if(entries_.begin() + 1, entries_.end(),
                                                        [](const TEntry& e) { return e.live; }));
    if (nodes_ > most) throw std::bad_alloc();
    pending_.reserve(nodes_);  // BuildInto makes no memory
}

void TSurvivors::BuildInto(TNodePool& to) noexcept {
    // Depth first, so the copy is laid out in the order the walks read it.
    constexpr TNodeLink root = TNodePool::kRoot;
    to[root].EndOfWord = entries_[0].endOfWord;
    auto pushChildren = [&](std::size_t e, TNodeLink copy) {
        // The last letter first, so that the first comes off the stack first.
        for (std::size_t c = entries_[e].firstChild + entries_[e].children;
             c-- > entries_[e].firstChild;)
            if (entries_[c].live) pending_.push_back({static_cast<std::uint32_t>(c), copy});
    };
    pushChildren(0, root);
    while (!pending_.empty()) {
        const TPending next = pending_.back();
        pending_.pop_back();
        const TEntry& e = entries_[next.entry];
        const TNodeLink copy = to.Create();  // room and limit were made sure of
        to[next.parentCopy].Children[e.slot] = copy;
        to[copy].EndOfWord = e.endOfWord;
        pushChildren(next.entry, copy);
    }
}

std::string TSurvivors::Check() const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const TEntry& e = entries_[i];
        if (e.children != 0 && (e.firstChild <= i || e.firstChild + e.children > entries_.size()))
            return "children after their parent: entry " + std::to_string(i) + " (node " +
                   std::to_string(e.source) + ") has its children at " +
                   std::to_string(e.firstChild);
    }
    return {};
}

}  // namespace wordtrie
