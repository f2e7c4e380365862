#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "UNode.h"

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

// --- Memory policy -----------------------------------------------------------
// The one place that decides how the store's big blocks are mapped, put on
// huge pages and given back. The tree and a big list are mostly TLB misses
// and page faults: a 2 MiB page costs one fault where 4 KiB pages cost 512.
namespace memory {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Blocks of this many bytes or more are mappings of their own, aligned to
// huge pages, whose pages may be given back.
inline constexpr std::size_t kBigBlock = std::size_t{1} << 20;

// What the node pool leaves free when the system refuses it more: room for
// the rest of the program to go on, the listing of what was built first.
inline constexpr std::size_t kSpareBytes = std::size_t{32} << 20;
// Whether a block of `bytes` is a mapping of its own.
constexpr bool IsBig(std::size_t bytes) noexcept {
    return bytes >= kBigBlock;
}
// `bytes` rounded up to whole huge pages.
constexpr std::size_t HugePages(std::size_t bytes) noexcept {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
// A zeroed block of HugePages(bytes), aligned to a huge page. Throws
// std::bad_alloc.
void* MapBig(std::size_t bytes);
void UnmapBig(void* block, std::size_t bytes) noexcept;
// Gives back the whole huge pages of a big block between the offsets; they
// read as zero when next touched. Giving back part of a huge page would make
// the system split it, which costs more than the memory is worth.
void ReleaseWholePages(void* block, std::size_t from, std::size_t to) noexcept;
// Asks for huge pages under a buffer that some other allocator made.
void AdviseHuge(void* block, std::size_t bytes) noexcept;
// Faults in the pages of [block, block + bytes) on up to four cores, before
// one thread writes them: the system clears each fresh page, and several
// cores clear them several times as fast as one. What the pages hold does not
// change. Where the system cannot, the writer takes the faults as before.
void FaultIn(void* block, std::size_t bytes) noexcept;
// Gives back the whole huge pages inside a buffer that some other allocator
// made, which it still holds; they read as zero when next touched.
void ReleaseInside(void* block, std::size_t bytes) noexcept;

}  // namespace memory

// An allocator that puts big blocks on huge pages: a list of a million lines
// then costs a few page faults instead of thousands. Small blocks come from
// the ordinary heap.
template <typename T>
class THugePageAllocator {
public:
    using value_type = T;

    THugePageAllocator() noexcept = default;
    template <typename U>
    THugePageAllocator(const THugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > (static_cast<std::size_t>(-1) - 2 * memory::kHugePage) / sizeof(T))
            throw std::bad_alloc();
        if (n * sizeof(T) < memory::kBigBlock) return std::allocator<T>().allocate(n);
        return static_cast<T*>(memory::MapBig(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < memory::kBigBlock) return std::allocator<T>().deallocate(p, n);
        memory::UnmapBig(p, n * sizeof(T));
    }
    // Gives back the whole huge pages of a block of `capacity` from `used` on.
    static void ReleaseTail(T* p, std::size_t used, std::size_t capacity) noexcept {
        if (capacity * sizeof(T) < memory::kBigBlock) return;
        memory::ReleaseWholePages(p, used * sizeof(T), capacity * sizeof(T));
    }
    // A block of `n` is big enough for ReleaseTail to give pages back.
    static constexpr bool IsBig(std::size_t n) noexcept {
        return n * sizeof(T) >= memory::kBigBlock;
    }

    template <typename U>
    bool operator==(const THugePageAllocator<U>&) const noexcept {
        return true;
    }
};

// --- The node pool -------------------------------------------------------------

// The one allocator of the nodes of one tree. It creates the root at index 0.
// Nodes live in one anonymous mapping that grows with mremap (no copying and
// no per-node header); freed nodes go on a free list threaded through their
// first link and are reused first.
//
// Rules, checked by TTrie::Verify and CheckPool:
// - used_ and dirty_ are within capacity_ ("pool counts"), and live_ is the
//   nodes of the tree, the root included, which with the free list make
//   used_ ("live nodes are the tree").
// - Every link in the tree points below used_ ("link in the pool").
// - No node on the free list is reachable from the tree ("free node not
//   reachable"); the free list ends within used_ ("free list ends").
// - Storage from max(used_, dirty_) to capacity_ reads as zero ("unused
//   storage is zero"): Create() hands it out without clearing it. Checked
//   over the first nodes past that mark, where a fault would leave bytes.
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
    // Frees `link` and its whole subtree. The caller clears the link to it.
    void FreeSubtree(TNodeLink link);
    // Frees the one node `link`, whose children the caller has freed or
    // taken over already.
    void FreeNode(TNodeLink link) noexcept;
    // Frees every node but the root and gives their memory back; the root
    // keeps its mark. Every node but the root is below the root, so this
    // is the same as freeing the root's subtrees, without visiting them.
    void FreeAllButRoot() noexcept;
    // The same, but the memory stays for a tree about to be built again: the
    // old nodes are cleared one by one as they are handed out anew, instead
    // of every page being given back and faulted in again. ReleaseUnused()
    // afterwards gives back what the new tree does not use.
    void FreeAllButRootKeepingStorage() noexcept;
    // Ends ExpectNodes too.
    void ReleaseUnused() noexcept;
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
    // A hint from a build: about `nodes` nodes in all will be in use soon.
    // Storage up to there that has never been touched is faulted in ahead on
    // up to four other threads, while this one works: clearing fresh pages is much of
    // the cost of a first load. Where the system has no MADV_POPULATE_WRITE,
    // nothing is done ahead and the build takes the faults as before.
    // ReleaseUnused() ends it and gives back what went unused.
    // With `alone`, on one thread only.
    void ExpectNodes(std::size_t nodes, bool alone = false) noexcept;
    // A run of `count` new nodes past those in use, for builders on several
    // threads to write at once, each its own part, through RunStorage(),
    // before any of them is in the tree. Returns the first; the nodes from
    // `*cleanFrom` on are zero already, those before it must be cleared as
    // they are handed out. Until AdoptRun the run counts as kept storage,
    // so a build that stops leaves the rules holding. Throws std::bad_alloc,
    // also past the limit. Only for a pool with no free nodes.
    TNodeLink ReserveRun(std::size_t count, std::size_t* cleanFrom);
    TNode* RunStorage() noexcept { return nodes_; }
    // The nodes of the run, all written, are in use: the caller links them.
    void AdoptRun(std::size_t count) noexcept;
    // Exchanges the nodes of two pools; each keeps its own limit.
    void SwapNodes(TNodePool& other) noexcept;

    // The rules above, with the nodes `reachable` from the root (one flag a
    // node, below used_) found by the tree's own check. Returns the first
    // rule broken, or an empty string.
    std::string CheckPool(const std::vector<bool>& reachable) const;
    std::size_t UsedCount() const noexcept { return used_; }
    std::size_t CapacityCount() const noexcept { return capacity_; }

private:
    class TPrefault;
    // The tests' own code: it breaks the rules on purpose, and refuses
    // mappings as a system out of memory would.
    friend struct TNodePoolTestAccess;

    // The next this many new pools and growths fail; only tests set it.
    static inline int refusedMappings_ = 0;

    // Room for at least `nodes` nodes; `fallBack` for a node being made.
    // Throws std::bad_alloc.
    void Grow(std::size_t nodes, bool fallBack);
    // Waits for the faulting ahead to stop: before the mapping moves or
    // pages are given back.
    void PausePrefault() noexcept;
    // Gives back the storage kept past node `first`, or past the nodes in
    // use if they reach further.
    void ReleaseKeptFrom(std::size_t first) noexcept;
    void CheckLink(TNodeLink link) const noexcept {
        if constexpr (kPoolChecks)
            if (link >= used_) BadLink(link);
    }
    [[noreturn]] void BadLink(TNodeLink link) const noexcept;
    // AddressSanitizer's view of the nodes that are not in use.
    void Poison(std::size_t first, std::size_t count, bool poisoned = true) const noexcept;
    void Unpoison(std::size_t first, std::size_t count) const noexcept {
        Poison(first, count, false);
    }
    void PoisonUnused() const noexcept;

    TNode* nodes_ = nullptr;
    std::size_t capacity_ = 0;  // nodes the mapping holds
    std::size_t used_ = 0;      // nodes ever handed out since the last reset
    std::size_t dirty_ = 0;     // below this, storage not handed out is not zero
    std::size_t live_ = 0;
    std::size_t limit_ = static_cast<std::size_t>(-1);
    TNodeLink freeHead_ = kNil;
    std::unique_ptr<TPrefault> prefault_;  // while faulting ahead
    std::size_t prefaulted_ = 0;           // bytes from the start faulted in ahead, at most
};

// Gives back the storage that no node took when it ends, also when the work
// it guards failed or was stopped.
class TReleaseUnused {
public:
    explicit TReleaseUnused(TNodePool& pool) noexcept : pool_(pool) {}
    ~TReleaseUnused() { pool_.ReleaseUnused(); }
    TReleaseUnused(const TReleaseUnused&) = delete;
    TReleaseUnused& operator=(const TReleaseUnused&) = delete;

private:
    TNodePool& pool_;
};

}  // namespace wordtrie
