#include "UNode.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace wordtrie {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMaxNodes = std::numeric_limits<TNodeLink>::max();

inline unsigned Slot(char ch) noexcept {
    return static_cast<unsigned char>(ch) - 'a';
}
inline bool IsLetter(char ch) noexcept {
    return Slot(ch) < kAlphabet;
}
inline bool IsFilteredLetter(unsigned slot) noexcept {
    return slot == 'a' - 'a' || slot == 'o' - 'a' || slot == 'e' - 'a';
}

std::size_t RoundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

bool HasChildOtherThan(const TNode& node, unsigned slot) noexcept {
    for (unsigned c = 0; c < kAlphabet; ++c)
        if (c != slot && node.Children[c] != kNil) return true;
    return false;
}

// Walks are bound by memory latency: asking for all children at once lets
// their cache misses overlap instead of coming one after another.
inline void PrefetchChildren(const TNodePool& pool, const TNode& node) noexcept {
    for (TNodeLink child : node.Children)
        if (child != kNil) __builtin_prefetch(&pool[child]);
}

}  // namespace

bool IsProperWord(std::string_view word) noexcept {
    return std::all_of(word.begin(), word.end(), IsLetter);
}

bool TNode::IsEmpty() const noexcept {
    if (EndOfWord) return false;
    for (TNodeLink child : Children)
        if (child != kNil) return false;
    return true;
}

// --- TNodePool -------------------------------------------------------------

TNodePool::TNodePool() {
    Grow();
    Create();  // the root, at index 0
}

TNodePool::~TNodePool() {
    if (nodes_) munmap(nodes_, capacity_ * sizeof(TNode));
}

void TNodePool::Grow() {
    if (capacity_ >= kMaxNodes) throw std::bad_alloc();
    const std::size_t oldBytes = capacity_ * sizeof(TNode);
    // Whole huge pages, so the region can be backed by them; pages that were
    // never touched cost no memory.
    const std::size_t newBytes =
        RoundUp(std::max(kHugePage, std::min(oldBytes * 2, kMaxNodes * sizeof(TNode))), kHugePage);
    void* p = oldBytes == 0 ? mmap(nullptr, newBytes, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                            : mremap(nodes_, oldBytes, newBytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Walking a big tree is mostly TLB misses; huge pages cut them down.
    madvise(p, newBytes, MADV_HUGEPAGE);
    nodes_ = static_cast<TNode*>(p);
    capacity_ = std::min(newBytes / sizeof(TNode), kMaxNodes);
}

TNodeLink TNodePool::Create() {
    if (live_ >= limit_) throw std::bad_alloc();
    TNodeLink link;
    if (freeHead_ != kNil) {
        link = freeHead_;
        freeHead_ = nodes_[link].Children[0];
    } else {
        if (used_ == capacity_) Grow();
        link = static_cast<TNodeLink>(used_++);
    }
    nodes_[link] = TNode{};
    ++live_;
    return link;
}

void TNodePool::FreeLeaf(TNodeLink link) noexcept {
    nodes_[link].Children[0] = freeHead_;
    freeHead_ = link;
    --live_;
}

void TNodePool::FreeSubtree(TNodeLink link) {
    std::vector<TNodeLink> pending{link};
    while (!pending.empty()) {
        const TNodeLink current = pending.back();
        pending.pop_back();
        for (TNodeLink child : nodes_[current].Children)
            if (child != kNil) pending.push_back(child);
        FreeLeaf(current);
    }
}

void TNodePool::FreeAllButRoot() noexcept {
    TNode& root = nodes_[kRoot];
    std::fill(std::begin(root.Children), std::end(root.Children), kNil);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t keep = RoundUp(sizeof(TNode), page);
    const std::size_t usedBytes = used_ * sizeof(TNode);
    if (usedBytes > keep)
        madvise(reinterpret_cast<char*>(nodes_) + keep, usedBytes - keep, MADV_DONTNEED);
    used_ = 1;
    live_ = 1;
    freeHead_ = kNil;
}

// --- Operations ------------------------------------------------------------

bool Insert(TNodePool& pool, TNodeLink node, std::string_view word) {
    if (!IsProperWord(word)) return false;
    TNodeLink current = node;
    // Where the new nodes begin: if memory runs out halfway, the unmarked
    // chain made so far is freed again, so every node keeps a mark or a child.
    bool creating = false;
    TNodeLink chainParent = node;
    unsigned chainSlot = 0;
    try {
        for (char ch : word) {
            const unsigned slot = Slot(ch);
            TNodeLink next = pool[current].Children[slot];
            if (next == kNil) {
                if (!creating) {
                    creating = true;
                    chainParent = current;
                    chainSlot = slot;
                }
                next = pool.Create();  // may move the storage
                pool[current].Children[slot] = next;
            }
            current = next;
        }
    } catch (...) {
        if (creating) {
            const TNodeLink chain = pool[chainParent].Children[chainSlot];
            pool[chainParent].Children[chainSlot] = kNil;
            if (chain != kNil) pool.FreeSubtree(chain);
        }
        throw;
    }
    pool[current].EndOfWord = true;
    return true;
}

bool Contains(const TNodePool& pool, TNodeLink node, std::string_view word) noexcept {
    TNodeLink current = node;
    for (char ch : word) {
        if (!IsLetter(ch)) return false;
        current = pool[current].Children[Slot(ch)];
        if (current == kNil) return false;
    }
    return pool[current].EndOfWord;
}

bool Remove(TNodePool& pool, TNodeLink node, std::string_view word) {
    // Freeing bottom-up stops below the deepest node on the path that keeps
    // a mark or another child (or is `node`). Remember that node and the
    // letter below it instead of a stack: everything under it is one chain.
    TNodeLink current = node;
    TNodeLink keeper = node;
    unsigned keeperSlot = 0;
    for (char ch : word) {
        if (!IsLetter(ch)) return false;
        const unsigned slot = Slot(ch);
        const TNode& here = pool[current];
        const TNodeLink next = here.Children[slot];
        if (next == kNil) return false;
        if (current == node || here.EndOfWord || HasChildOtherThan(here, slot)) {
            keeper = current;
            keeperSlot = slot;
        }
        current = next;
    }
    pool[current].EndOfWord = false;
    if (current != node && pool[current].IsEmpty()) {
        const TNodeLink chain = pool[keeper].Children[keeperSlot];
        pool[keeper].Children[keeperSlot] = kNil;
        pool.FreeSubtree(chain);
    }
    return true;
}

void ClearChildren(TNodePool& pool, TNodeLink node) {
    if (node == TNodePool::kRoot) {
        pool.FreeAllButRoot();
        return;
    }
    for (unsigned slot = 0; slot < kAlphabet; ++slot) {
        const TNodeLink child = pool[node].Children[slot];
        if (child == kNil) continue;
        pool[node].Children[slot] = kNil;
        pool.FreeSubtree(child);
    }
}

bool Filter(TNodePool& pool, TNodeLink node, std::string_view path) {
    // Depth first; the stack holds the nodes from `node` down to the current
    // one and `letters` the letters between them. A count of the filtered
    // letters on the path stands in for scanning the path at every mark.
    std::size_t filtered =
        static_cast<std::size_t>(std::count_if(path.begin(), path.end(), [](char ch) {
            return IsLetter(ch) && IsFilteredLetter(Slot(ch));
        }));
    auto visit = [&](TNodeLink link) {
        if (filtered > 0) pool[link].EndOfWord = false;
        PrefetchChildren(pool, pool[link]);
    };
    std::vector<TNodeLink> stack{node};
    std::string letters;
    visit(node);
    unsigned next = 0;
    for (;;) {
        const TNodeLink top = stack.back();
        const TNode& here = pool[top];
        while (next < kAlphabet && here.Children[next] == kNil) ++next;
        if (next < kAlphabet) {
            const TNodeLink child = here.Children[next];
            stack.push_back(child);
            letters.push_back(static_cast<char>('a' + next));
            filtered += IsFilteredLetter(next);
            visit(child);
            next = 0;
            continue;
        }
        // All children of `top` are done: free it if it is left empty.
        const bool freed = top != TNodePool::kRoot && here.IsEmpty();
        if (freed) pool.FreeLeaf(top);
        stack.pop_back();
        if (stack.empty()) return freed;
        const unsigned slot = Slot(letters.back());
        letters.pop_back();
        filtered -= IsFilteredLetter(slot);
        if (freed) pool[stack.back()].Children[slot] = kNil;
        next = slot + 1;
    }
}

void Collect(const TNodePool& pool, TNodeLink node, std::string_view path, TStrings& list) {
    std::string word(path);
    std::vector<TNodeLink> stack{node};
    if (pool[node].EndOfWord) list.Add(word);
    PrefetchChildren(pool, pool[node]);
    unsigned next = 0;
    for (;;) {
        const TNode& here = pool[stack.back()];
        while (next < kAlphabet && here.Children[next] == kNil) ++next;
        if (next < kAlphabet) {
            const TNodeLink child = here.Children[next];
            stack.push_back(child);
            word.push_back(static_cast<char>('a' + next));
            if (pool[child].EndOfWord) list.Add(word);
            PrefetchChildren(pool, pool[child]);
            next = 0;
            continue;
        }
        stack.pop_back();
        if (stack.empty()) return;
        next = Slot(word.back()) + 1;
        word.pop_back();
    }
}

}  // namespace wordtrie
