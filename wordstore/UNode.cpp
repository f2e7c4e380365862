#include "UNode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "TNodePool.h"
#include "TStrings.h"

namespace wordtrie {

namespace {

bool HasChildOtherThan(const TNode& node, unsigned slot) noexcept {
    return (ChildMask(node) & ~(std::uint32_t{1} << slot)) != 0;
}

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
    static_assert('a' + 0x1F == 0x80 && 'z' + 1 + 0x05 == 0x80, "the sums mark 'a'..'z' only");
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

void DropBranch(TNodePool& pool, TNodeLink parent, unsigned slot) {
    const TNodeLink branch = pool[parent].Children[slot];
    if (branch == kNil) return;
    pool[parent].Children[slot] = kNil;
    pool.FreeSubtree(branch);
}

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
        if (creating) DropBranch(pool, chainParent, chainSlot);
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
    if (current != node && pool[current].IsEmpty()) DropBranch(pool, keeper, keeperSlot);
    return true;
}

void ClearChildren(TNodePool& pool, TNodeLink node) {
    if (node == TNodePool::kRoot) {
        pool.FreeAllButRoot();
        return;
    }
    for (unsigned slot = 0; slot < kAlphabet; ++slot) DropBranch(pool, node, slot);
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
            // and every node visited and left is freed or stays: the tree is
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
        if (freed) pool.FreeNode(top);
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

}  // namespace wordtrie
