#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "HugePages.h"
#include "TProgress.h"
#include "TStrings.h"

// Sanitizer builds check every link against the pool and poison the nodes
// that are not in use, so a stale link is caught where it is followed.
#if defined(__SANITIZE_ADDRESS__)
#define WORDTRIE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WORDTRIE_ASAN 1
#endif
#endif
#ifndef WORDTRIE_POOL_CHECKS
#ifdef WORDTRIE_ASAN
#define WORDTRIE_POOL_CHECKS 1
#else
#define WORDTRIE_POOL_CHECKS 0
#endif
#endif

namespace wordtrie {

// Whether the pool checks links (WORDTRIE_POOL_CHECKS) and poisons unused
// nodes for AddressSanitizer (WORDTRIE_ASAN).
inline constexpr bool kPoolChecks = WORDTRIE_POOL_CHECKS != 0;
#ifdef WORDTRIE_ASAN
inline constexpr bool kPoolPoisoned = true;
#else
inline constexpr bool kPoolPoisoned = false;
#endif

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
// first link and are reused first. Nodes never handed out are still zero.
//
// Create() may move the storage: never hold a TNode& across it.
class TNodePool {
public:
    static constexpr TNodeLink kRoot = 0;

    TNodePool();
    ~TNodePool();
    TNodePool(const TNodePool&) = delete;
    TNodePool& operator=(const TNodePool&) = delete;

    TNode& operator[](TNodeLink link) noexcept {
        CheckLink(link);
        return nodes_[link];
    }
    const TNode& operator[](TNodeLink link) const noexcept {
        CheckLink(link);
        return nodes_[link];
    }

    // A new node with no mark and no children. Throws std::bad_alloc.
    TNodeLink Create();
    // Takes back the node the last Create() made from fresh storage, which
    // the caller has unlinked; other nodes go to FreeLeaf.
    void DiscardNewest(TNodeLink link) noexcept;
    // Frees `link` and its whole subtree. The caller clears the link to it.
    void FreeSubtree(TNodeLink link);
    // Frees one node that has no children.
    void FreeLeaf(TNodeLink link) noexcept;
    // Frees every node but the root and gives their memory back; the root
    // keeps its mark. Every node but the root is below the root, so this
    // is the same as freeing the root's subtrees, without visiting them.
    void FreeAllButRoot() noexcept;
    // The same, but the memory stays for a tree about to be built again: the
    // old nodes are cleared one by one as they are handed out anew, instead
    // of every page being given back and faulted in again. ReleaseUnused()
    // afterwards gives back what the new tree does not use.
    void FreeAllButRootKeepingStorage() noexcept;
    void ReleaseUnused() noexcept { ReleaseKeptFrom(0); }
    // Gives back about `bytes` of the storage kept, from its end: room for
    // scratch memory that then adds nothing to the peak.
    void ReleaseKept(std::size_t bytes) noexcept;

    std::size_t LiveCount() const noexcept { return live_; }
    // At most `nodes` live nodes, the root included: Create() throws
    // std::bad_alloc past it, as it would when memory runs out.
    void SetLimit(std::size_t nodes) noexcept { limit_ = nodes; }
    std::size_t Limit() const noexcept { return limit_; }
    // Makes room for `nodes` nodes in all, so that Create() then needs no
    // more memory. Throws std::bad_alloc.
    void Reserve(std::size_t nodes);
    // Exchanges the nodes of two pools; each keeps its own limit.
    void SwapNodes(TNodePool& other) noexcept;

private:
    void Grow();
    // Gives back the storage kept past node `first`, or past the nodes in
    // use if they reach further.
    void ReleaseKeptFrom(std::size_t first) noexcept;
    void CheckLink(TNodeLink link) const noexcept {
        if constexpr (kPoolChecks)
            if (link >= used_) BadLink(link);
    }
    [[noreturn]] void BadLink(TNodeLink link) const noexcept;
    // AddressSanitizer's view of the nodes that are not in use.
    void Poison(std::size_t first, std::size_t count) const noexcept;
    void Unpoison(std::size_t first, std::size_t count) const noexcept;
    void PoisonUnused() const noexcept;

    TNode* nodes_ = nullptr;
    std::size_t capacity_ = 0;  // nodes the mapping holds
    std::size_t used_ = 0;      // nodes ever handed out since the last reset
    std::size_t dirty_ = 0;     // below this, storage not handed out is not zero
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
// Counts the nodes it visits on `meter`, when given, and may stop between
// two of them, with the tree valid and partly filtered.
bool Filter(TNodePool& pool, TNodeLink node, std::string_view path,
            TProgressMeter* meter = nullptr);
// The same filter over the whole tree, done by copying the kept words into
// a new pool instead of freeing in place: the survivors are usually few,
// and dropping the old storage whole is cheaper than freeing every dead
// node. The tree is read once, up front; the copy is then built without it,
// so the old storage can go before the new is filled.
class TFilteredCopy {
public:
    // Reads the tree of `from`, which is not changed. Throws std::bad_alloc,
    // also when the copy would need more than `most` nodes.
    // Counts the nodes read on `meter`, which may stop it.
    TFilteredCopy(const TNodePool& from, std::size_t most, TProgressMeter& meter);
    // The nodes of the copy, its root included.
    std::size_t Nodes() const noexcept { return nodes_; }
    // Builds the copy into `to`, a pool holding only its root, with room for
    // Nodes() nodes within its limit already made.
    void BuildInto(TNodePool& to) noexcept;

private:
    struct TEntry {
        TNodeLink source;
        std::uint32_t firstChild;  // the entries of its children follow each other
        std::uint8_t children;
        std::uint8_t slot;  // the letter from its parent
        bool endOfWord;
        bool live;  // a kept word at or below it
    };
    struct TPending {
        std::uint32_t entry;
        TNodeLink parentCopy;
    };
    std::vector<TEntry, THugePageAllocator<TEntry>> entries_;
    std::vector<TPending, THugePageAllocator<TPending>> pending_;
    std::size_t nodes_ = 0;
};
// Appends every word of the subtree to `list`, in ascending order.
void Collect(const TNodePool& pool, TNodeLink node, std::string_view path, TStrings& list);

// Builds words given in ascending order (repeats allowed) below `node` along
// the path of the word before: each word costs only the letters in which it
// parts from the previous one, and the nodes come out in pre-order, the
// order the walks visit them. Words must be proper, and each must stay valid
// until the next Add.
class TSortedInserter {
public:
    TSortedInserter(TNodePool& pool, TNodeLink node) : pool_(pool), path_{node} {}
    // Throws std::bad_alloc, and then frees the nodes made for `word`.
    void Add(std::string_view word);

private:
    TNodePool& pool_;
    std::vector<TNodeLink> path_;  // the nodes of the previous word, `node` first
    std::string_view previous_;
};

// Sorts words ascending by their bytes, as memcmp orders them. All words
// share their first `shared` bytes, or are shorter and equal. A sorter keeps
// its scratch for the next sort.
class TWordSorter {
public:
    void Sort(std::span<std::string_view> words, std::size_t shared = 0);

private:
    struct TKeyed {
        std::uint64_t key;
        std::string_view word;
    };
    std::vector<TKeyed> keyed_;
};
void SortWords(std::span<std::string_view> words, std::size_t shared = 0);

}  // namespace wordtrie
