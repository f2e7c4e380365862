#include "UNode.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef WORDTRIE_ASAN
#include <sanitizer/asan_interface.h>
#endif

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

// Bit c set when the node has a child at letter c: the walks then find the
// next child with one instruction instead of testing 26 links in turn.
inline std::uint32_t ChildMask(const TNode& node) noexcept {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    auto nil4 = [&](int i) {
        return _mm_cmpeq_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(node.Children + 4 * i)), zero);
    };
    const __m128i first16 =
        _mm_packs_epi16(_mm_packs_epi32(nil4(0), nil4(1)), _mm_packs_epi32(nil4(2), nil4(3)));
    const __m128i next8 = _mm_packs_epi16(_mm_packs_epi32(nil4(4), nil4(5)), zero);
    const std::uint32_t nil = static_cast<std::uint32_t>(_mm_movemask_epi8(first16)) |
                              (static_cast<std::uint32_t>(_mm_movemask_epi8(next8)) & 0xFFu) << 16;
    std::uint32_t mask = ~nil & 0xFFFFFFu;
    mask |= std::uint32_t{node.Children[24] != kNil} << 24;
    mask |= std::uint32_t{node.Children[25] != kNil} << 25;
    return mask;
#else
    std::uint32_t mask = 0;
    for (unsigned c = 0; c < kAlphabet; ++c) mask |= std::uint32_t{node.Children[c] != kNil} << c;
    return mask;
#endif
}

// The letters that the word filter keeps.
constexpr std::uint32_t kKeptLetters =
    ((std::uint32_t{1} << kAlphabet) - 1) &
    ~(std::uint32_t{1} << ('a' - 'a') | std::uint32_t{1} << ('o' - 'a') |
      std::uint32_t{1} << ('e' - 'a'));

// Walks are bound by memory latency: asking for all children at once lets
// their cache misses overlap instead of coming one after another.
inline void PrefetchChildren(const TNodePool& pool, const TNode& node) noexcept {
    for (TNodeLink child : node.Children)
        if (child != kNil) __builtin_prefetch(&pool[child]);
}

}  // namespace

bool IsProperWord(std::string_view word) noexcept {
    // Eight bytes at a time: a load checks every line it reads, and most
    // lines are proper. Per byte, the top bit of the sum with 0x1F is set
    // from 'a' on and that with 0x05 from '{' on; bytes of 0x80 and up are
    // caught by their own top bit. No sum carries into the next byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    std::uint64_t bad = 0;
    const char* p = word.data();
    std::size_t n = word.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p, 8);
        const std::uint64_t low7 = bytes & 0x7F * kOnes;
        bad |= bytes | ~(low7 + 0x1F * kOnes) | (low7 + 0x05 * kOnes);
    }
    bad &= 0x80 * kOnes;
    for (; n != 0; ++p, --n) bad |= !IsLetter(*p);
    return bad == 0;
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
    if (!nodes_) return;
    // The address range may be mapped again by someone else.
    Unpoison(0, capacity_);
    munmap(nodes_, capacity_ * sizeof(TNode));
}

void TNodePool::BadLink(TNodeLink link) const noexcept {
    std::fprintf(stderr, "wordtrie: link %u outside the node pool (%zu nodes handed out)\n",
                 static_cast<unsigned>(link), used_);
    std::abort();
}

void TNodePool::Poison(std::size_t first, std::size_t count) const noexcept {
#ifdef WORDTRIE_ASAN
    ASAN_POISON_MEMORY_REGION(nodes_ + first, count * sizeof(TNode));
#else
    (void)first, (void)count;
#endif
}

void TNodePool::Unpoison(std::size_t first, std::size_t count) const noexcept {
#ifdef WORDTRIE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(nodes_ + first, count * sizeof(TNode));
#else
    (void)first, (void)count;
#endif
}

// Poisons the storage never handed out and every node on the free list,
// over a range that is all unpoisoned.
void TNodePool::PoisonUnused() const noexcept {
    if constexpr (!kPoolPoisoned) return;
    Poison(used_, capacity_ - used_);
    for (TNodeLink link = freeHead_; link != kNil;) {
        const TNodeLink next = nodes_[link].Children[0];
        Poison(link, 1);
        link = next;
    }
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
    // The sanitizer's marks stay with the addresses, not with the pages.
    Unpoison(0, capacity_);
    nodes_ = static_cast<TNode*>(p);
    capacity_ = std::min(newBytes / sizeof(TNode), kMaxNodes);
    Unpoison(0, capacity_);
    PoisonUnused();
}

TNodeLink TNodePool::Create() {
    if (live_ >= limit_) throw std::bad_alloc();
    TNodeLink link;
    if (freeHead_ != kNil) {
        link = freeHead_;
        Unpoison(link, 1);
        freeHead_ = nodes_[link].Children[0];
        nodes_[link] = TNode{};
    } else {
        if (used_ == capacity_) Grow();
        link = static_cast<TNodeLink>(used_++);
        Unpoison(link, 1);
        // Storage never used is zero already: no need to clear it.
        if (link < dirty_) nodes_[link] = TNode{};
    }
    ++live_;
    return link;
}

void TNodePool::Reserve(std::size_t nodes) {
    if (nodes > limit_) throw std::bad_alloc();
    while (capacity_ < nodes) Grow();
}

void TNodePool::DiscardNewest(TNodeLink link) noexcept {
    if (link + std::size_t{1} != used_) return FreeLeaf(link);
    nodes_[link] = TNode{};
    Poison(link, 1);
    --used_;
    --live_;
}

void TNodePool::FreeLeaf(TNodeLink link) noexcept {
    nodes_[link].Children[0] = freeHead_;
    Poison(link, 1);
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
    FreeAllButRootKeepingStorage();
    ReleaseUnused();
}

void TNodePool::FreeAllButRootKeepingStorage() noexcept {
    TNode& root = nodes_[kRoot];
    std::fill(std::begin(root.Children), std::end(root.Children), kNil);
    dirty_ = std::max(dirty_, used_);
    used_ = 1;
    live_ = 1;
    freeHead_ = kNil;
    Unpoison(1, capacity_ - 1);
    PoisonUnused();
}

void TNodePool::ReleaseKept(std::size_t bytes) noexcept {
    const std::size_t nodes = (bytes + sizeof(TNode) - 1) / sizeof(TNode);
    ReleaseKeptFrom(dirty_ > nodes ? dirty_ - nodes : 0);
}

void TNodePool::ReleaseKeptFrom(std::size_t first) noexcept {
    first = std::max(first, used_);
    if (dirty_ <= first) return;
    const std::size_t dirty = std::exchange(dirty_, first);
    // Pages given back read as zero again; the rest of the page `first`
    // ends in is cleared by hand, so that all past it is zero once more.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t firstBytes = first * sizeof(TNode);
    const std::size_t dirtyBytes = dirty * sizeof(TNode);
    const std::size_t keep = std::min(RoundUp(firstBytes, page), dirtyBytes);
    char* const base = reinterpret_cast<char*>(nodes_);
    Unpoison(first, dirty - first);
    std::memset(base + firstBytes, 0, keep - firstBytes);
    if (dirtyBytes > keep) madvise(base + keep, dirtyBytes - keep, MADV_DONTNEED);
    Poison(first, dirty - first);
}

void TNodePool::SwapNodes(TNodePool& other) noexcept {
    std::swap(nodes_, other.nodes_);
    std::swap(capacity_, other.capacity_);
    std::swap(used_, other.used_);
    std::swap(dirty_, other.dirty_);
    std::swap(live_, other.live_);
    std::swap(freeHead_, other.freeHead_);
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

bool Filter(TNodePool& pool, TNodeLink node, std::string_view path, TProgressMeter* meter) {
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
    std::size_t visited = 1;
    for (;;) {
        const TNodeLink top = stack.back();
        const TNode& here = pool[top];
        while (next < kAlphabet && here.Children[next] == kNil) ++next;
        if (next < kAlphabet) {
            const TNodeLink child = here.Children[next];
            // Every node on the stack has a child on it or still to visit,
            // and every node visited and left is freed or kept: the tree is
            // valid here, so here the filter may stop.
            if (meter) meter->At(visited++);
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

TFilteredCopy::TFilteredCopy(const TNodePool& from, std::size_t most, TProgressMeter& meter) {
    // Only paths without a filtered letter can hold a kept word, so the walk
    // never goes below one. The tree is read breadth first, each node asked
    // for well before its turn, so that the reads overlap instead of each
    // waiting for the one before.
    constexpr TNodeLink root = TNodePool::kRoot;
    constexpr std::size_t kAhead = 16;
    // Nodes read but not kept cost memory here: past twice the nodes the
    // copy may have, filtering in place is the better deal.
    const std::size_t read = 2 * std::min<std::size_t>(most, kMaxNodes);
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
        const std::uint32_t kept = ChildMask(node) & kKeptLetters;
        entries_[i].endOfWord = node.EndOfWord;
        entries_[i].firstChild = static_cast<std::uint32_t>(entries_.size());
        entries_[i].children = static_cast<std::uint8_t>(std::popcount(kept));
        if (entries_.size() + kAlphabet > read) throw std::bad_alloc();
        for (std::uint32_t rest = kept; rest != 0; rest &= rest - 1) {
            const unsigned slot = static_cast<unsigned>(std::countr_zero(rest));
            entries_.push_back(
                {node.Children[slot], 0, 0, static_cast<std::uint8_t>(slot), false, false});
        }
    }
    // From the leaves up: which nodes have a kept word at or below them.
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

void TFilteredCopy::BuildInto(TNodePool& to) noexcept {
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

void Collect(const TNodePool& pool, TNodeLink node, std::string_view path, TStrings& list) {
    // One node per step, with no loop to climb back: a frame leaves the
    // stack as its last child is taken, and a leaf pushes nothing. So the
    // step has no branch that depends on the shape of the tree, and the
    // next step may start before this node's children are known.
    struct TFrame {
        TNodeLink node;
        std::uint32_t rest;  // children not yet visited
        std::size_t depth;   // the length of the word of `node`
    };
    std::string word(path);
    if (pool[node].EndOfWord) list.Add(word);
    const std::uint32_t mask = ChildMask(pool[node]);
    if (mask == 0) return;
    std::vector<TFrame> stack(16);
    stack[0] = {node, mask, path.size()};
    std::size_t frames = 1;
    // A tree built from sorted words is laid out in the order of this walk:
    // the next node is usually the one after the last. Reading that node
    // before the link to it has been checked lets the steps overlap.
    TNodeLink guess = node + 1;
    while (frames != 0) {
        TFrame& top = stack[frames - 1];
        const unsigned slot = static_cast<unsigned>(std::countr_zero(top.rest));
        const std::uint32_t rest = top.rest & (top.rest - 1);
        top.rest = rest;
        const std::size_t depth = top.depth;
        TNodeLink child = pool[top.node].Children[slot];
        if (child == guess) [[likely]] {
            child = guess;
            // Keeps the compiler from reading the node through the loaded
            // link, which would tie this step to the last one again.
            asm("" : "+r"(child));
        }
        guess = child + 1;
        frames -= rest == 0;
        if (frames + 1 >= stack.size()) [[unlikely]]
            stack.resize(stack.size() * 2);
        if (depth + 1 >= word.size()) [[unlikely]]
            word.resize(std::max<std::size_t>(16, word.size() * 2));
        word[depth] = static_cast<char>('a' + slot);
        const TNode& here = pool[child];
        if (here.EndOfWord) list.Add(std::string_view(word.data(), depth + 1));
        const std::uint32_t children = ChildMask(here);
        stack[frames] = {child, children, depth + 1};
        frames += children != 0;
    }
}

// --- Sorted building ---------------------------------------------------------

void TSortedInserter::Add(std::string_view word) {
    // The nodes of the common beginning are in path_ already.
    const std::size_t shared = static_cast<std::size_t>(
        std::mismatch(word.begin(), word.end(), previous_.begin(), previous_.end()).first -
        word.begin());
    path_.resize(std::min(shared, path_.size() - 1) + 1);
    path_.reserve(word.size() + 1);  // no allocation once nodes are being made
    std::size_t i = path_.size() - 1;
    for (; i < word.size(); ++i) {
        const TNodeLink next = pool_[path_.back()].Children[Slot(word[i])];
        if (next == kNil) break;
        path_.push_back(next);
    }
    // The rest of the word is new nodes, whose links need no looking at.
    const std::size_t made = path_.size();
    try {
        for (; i < word.size(); ++i) {
            const TNodeLink next = pool_.Create();  // may move the storage
            pool_[path_.back()].Children[Slot(word[i])] = next;
            path_.push_back(next);
        }
    } catch (...) {
        // The unmarked chain made so far goes again, as in Insert.
        if (path_.size() > made) {
            pool_[path_[made - 1]].Children[Slot(word[made - 1])] = kNil;
            pool_.FreeSubtree(path_[made]);
        }
        path_.resize(1);
        previous_ = {};
        throw;
    }
    pool_[path_.back()].EndOfWord = true;
    previous_ = word;
}

namespace {

// The 8 bytes from `depth` on as a big-endian number, zeros past the end: as
// numbers, keys order as the bytes do.
inline std::uint64_t KeyAt(std::string_view word, std::size_t depth) noexcept {
    std::uint64_t key = 0;
    if (depth < word.size())
        std::memcpy(&key, word.data() + depth, std::min<std::size_t>(8, word.size() - depth));
    return __builtin_bswap64(key);
}

}  // namespace

void TWordSorter::Sort(std::span<std::string_view> words, std::size_t shared) {
    // Comparing cached keys in place of the bytes behind each word keeps
    // the sort in cache; most words end within the key, and the rest are
    // compared byte by byte only where their keys tie.
    keyed_.clear();
    keyed_.reserve(words.size());
    // The words of a bucket lie all over the text: fetch some ahead.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < std::min(kAhead, words.size()); ++i)
        __builtin_prefetch(words[i].data() + shared);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i + kAhead < words.size()) __builtin_prefetch(words[i + kAhead].data() + shared);
        keyed_.push_back({KeyAt(words[i], shared), words[i]});
    }
    const std::size_t covered = shared + 8;
    std::sort(keyed_.begin(), keyed_.end(), [&](const TKeyed& x, const TKeyed& y) {
        if (x.key != y.key) return x.key < y.key;
        if (x.word.size() <= covered && y.word.size() <= covered)
            return x.word.size() < y.word.size();
        return x.word.substr(std::min(shared, x.word.size())) <
               y.word.substr(std::min(shared, y.word.size()));
    });
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = keyed_[i].word;
}

void SortWords(std::span<std::string_view> words, std::size_t shared) {
    TWordSorter().Sort(words, shared);
}

}  // namespace wordtrie
