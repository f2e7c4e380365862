#pragma once

// What the store's tests reach inside it: they break its rules on purpose,
// to see its checks name them, and refuse it memory as a system would. The
// store declares these its friends; the product has no such entry points.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <optional>

#include "TSurvivors.h"
#include "UTrie.h"

namespace wordtrie {

struct TNodePoolTestAccess {
    enum class TBreak { FreeNodeReachable, UnusedZero, LiveCount };

    static void Break(TNodePool& pool, TBreak rule) noexcept {
        switch (rule) {
            case TBreak::UnusedZero: {
                const std::size_t at = std::max(pool.used_, pool.dirty_);
                pool.Unpoison(at, 1);
                pool.nodes_[at].EndOfWord = true;
                pool.Poison(at, 1);
                break;
            }
            case TBreak::FreeNodeReachable: {
                // A leaf of the tree put on the free list as well.
                TNodeLink leaf = TNodePool::kRoot;
                while (ChildMask(pool.nodes_[leaf]) != 0)
                    leaf =
                        pool.nodes_[leaf].Children[std::countr_zero(ChildMask(pool.nodes_[leaf]))];
                pool.nodes_[leaf].Children[0] = pool.freeHead_;
                pool.freeHead_ = leaf;
                --pool.live_;
                break;
            }
            case TBreak::LiveCount:
                --pool.live_;
                break;
        }
    }
    // The next `count` new pools and growths fail, as on a system out of
    // memory.
    static void RefuseMappings(int count) noexcept { TNodePool::refusedMappings_ = count; }
};

struct TTrieTestAccess {
    // Each needs a tree of at least two words below the root.
    enum class TBreak {
        MarkOrChild,
        LinkInPool,
        OneParent,
        FreeNodeReachable,
        UnusedZero,
        LiveCount
    };

    static void Break(TTrie& trie, TBreak rule) {
        TNodePool& nodes = trie.nodes_;
        // The first child of the root and, below the root, its first letter.
        TNode& root = nodes[TTrie::Root];
        const unsigned slot = static_cast<unsigned>(std::countr_zero(ChildMask(root)));
        const TNodeLink first = root.Children[slot];
        using TPool = TNodePoolTestAccess;
        switch (rule) {
            case TBreak::MarkOrChild: {
                // The leaf at the end of the first branch loses its mark.
                TNodeLink leaf = first;
                while (ChildMask(nodes[leaf]) != 0)
                    leaf = nodes[leaf].Children[std::countr_zero(ChildMask(nodes[leaf]))];
                nodes[leaf].EndOfWord = false;
                break;
            }
            case TBreak::LinkInPool:
                root.Children[(slot + 1) % kAlphabet] = static_cast<TNodeLink>(nodes.UsedCount());
                break;
            case TBreak::OneParent:
                root.Children[(slot + 1) % kAlphabet] = first;
                break;
            case TBreak::FreeNodeReachable:
                TPool::Break(nodes, TPool::TBreak::FreeNodeReachable);
                break;
            case TBreak::UnusedZero:
                TPool::Break(nodes, TPool::TBreak::UnusedZero);
                break;
            case TBreak::LiveCount:
                TPool::Break(nodes, TPool::TBreak::LiveCount);
                break;
        }
    }
    // What the last load counted under each first letter, if it still holds.
    static std::optional<TLettersListed>& Listed(TTrie& trie) noexcept { return trie.listed_; }
};

struct TTextLinesTestAccess {
    // The ends in 64 bits once the lines' bytes pass `bytes`.
    static void SetNarrowBytes(TTextLines& lines, std::size_t bytes) noexcept {
        lines.narrowBytes_ = bytes;
    }
};

struct TSurvivorsTestAccess {
    // Breaks "children after their parent".
    static void Break(TSurvivors& survivors) noexcept { survivors.entries_[0].firstChild = 0; }
};

}  // namespace wordtrie
