#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TStrings.h"

namespace wordtrie {

inline constexpr int kAlphabet = 26;  // 'a'..'z'

// A proper word is the empty word or a string of the letters 'a'..'z' only.
// Nothing else ever reaches the tree: no other character has a slot.
bool IsProperWord(std::string_view word) noexcept;

// Links are 32-bit indexes into the node pool, not pointers: a node is 108
// bytes instead of 216, and the tree is mostly cache misses, so size is speed.
using TNodeLink = std::uint32_t;
inline constexpr TNodeLink kNil = 0;  // index 0 is the root, which no node links to

struct TNode {
    bool EndOfWord = false;
    TNodeLink Children[kAlphabet] = {};

    bool IsEmpty() const noexcept;
};

// The one allocator of the nodes of one tree. It creates the root at index 0.
// Nodes live in one anonymous mapping that grows with mremap (no copying and
// no per-node header); freed nodes go on a free list threaded through their
// first link and are reused first.
//
// Create() may move the storage: never hold a TNode& across it.
class TNodePool {
public:
    static constexpr TNodeLink kRoot = 0;

    TNodePool();
    ~TNodePool();
    TNodePool(const TNodePool&) = delete;
    TNodePool& operator=(const TNodePool&) = delete;

    TNode& operator[](TNodeLink link) noexcept { return nodes_[link]; }
    const TNode& operator[](TNodeLink link) const noexcept { return nodes_[link]; }

    // A new node with no mark and no children. Throws std::bad_alloc.
    TNodeLink Create();
    // Frees `link` and its whole subtree. The caller clears the link to it.
    void FreeSubtree(TNodeLink link);
    // Frees one node that has no children.
    void FreeLeaf(TNodeLink link) noexcept;
    // Frees every node but the root and gives their memory back; the root
    // keeps its mark. Every node but the root is below the root, so this
    // is the same as freeing the root's subtrees, without visiting them.
    void FreeAllButRoot() noexcept;

    std::size_t LiveCount() const noexcept { return live_; }
    // At most `nodes` live nodes, the root included: Create() throws
    // std::bad_alloc past it, as it would when memory runs out.
    void SetLimit(std::size_t nodes) noexcept { limit_ = nodes; }

private:
    void Grow();

    TNode* nodes_ = nullptr;
    std::size_t capacity_ = 0;  // nodes the mapping holds
    std::size_t used_ = 0;      // nodes ever handed out since the last reset
    std::size_t live_ = 0;
    std::size_t limit_ = static_cast<std::size_t>(-1);
    TNodeLink freeHead_ = kNil;
};

// The operations on the subtree below a node. The recursion over the tree is
// done with explicit stacks, so a word may be as long as memory allows.

// Adds `word` below `node`. An improper word changes nothing and gives false.
bool Insert(TNodePool& pool, TNodeLink node, std::string_view word);
// True when `word` is in the set below `node`: its path exists and is marked.
bool Contains(const TNodePool& pool, TNodeLink node, std::string_view word) noexcept;
// Clears the mark at the end of the letter path of `word` and frees the nodes
// this leaves empty. True when that whole path exists below `node`. Never
// frees `node` itself.
bool Remove(TNodePool& pool, TNodeLink node, std::string_view word);
// Frees every child subtree of `node`; its own mark stays.
void ClearChildren(TNodePool& pool, TNodeLink node);
// Keeps the words without 'a', 'o' and 'e'. `path` is the word of `node`.
// True when `node` was left empty and freed itself; the root never does.
bool Filter(TNodePool& pool, TNodeLink node, std::string_view path);
// Appends every word of the subtree to `list`, in ascending order.
void Collect(const TNodePool& pool, TNodeLink node, std::string_view path, TStrings& list);

}  // namespace wordtrie
