#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "TProgress.h"

namespace wordtrie {

class TNodePool;
class TStrings;

inline constexpr unsigned kAlphabet = 26;  // 'a'..'z'

// A proper word is the empty word or a string of the letters 'a'..'z' only.
// Nothing else ever reaches the tree: no other character has a slot.
bool IsProperWord(std::string_view word) noexcept;

// The slot of a letter; any other byte gives kAlphabet or more.
inline unsigned Slot(char ch) noexcept {
    return static_cast<unsigned char>(ch) - 'a';
}
inline bool IsLetter(char ch) noexcept {
    return Slot(ch) < kAlphabet;
}

// The letters Find words drops the words of, one bit a slot.
inline constexpr std::uint32_t kAllLetters = (std::uint32_t{1} << kAlphabet) - 1;
inline constexpr std::uint32_t kFilteredLetters = std::uint32_t{1} << ('a' - 'a') |
                                                  std::uint32_t{1} << ('o' - 'a') |
                                                  std::uint32_t{1} << ('e' - 'a');
inline bool IsFilteredLetter(unsigned slot) noexcept {
    return (kFilteredLetters >> slot & 1) != 0;
}

// Links are 32-bit indexes into the node pool, not pointers: a node is 108
// bytes instead of 216, and the tree is mostly cache misses, so size is speed.
using TNodeLink = std::uint32_t;
inline constexpr TNodeLink kNil = 0;  // index 0 is the root, which no node links to

// One node of the tree. Rules, checked by TTrie::Verify:
// - Every node but the root carries EndOfWord or has a child ("mark or
//   child"): the operations free the nodes they leave empty.
// - Every node but the root is linked from exactly one node ("one parent");
//   the root from none, so a link of 0 can mean nil.
// - The node is 108 bytes and Children has one 4-byte link for each of the
//   26 letters: ChildMask reads them as 32-bit lanes, six vectors of four
//   and two alone, and IsProperWord's byte tricks hold for 'a'..'z' only.
struct TNode {
    bool EndOfWord = false;
    TNodeLink Children[kAlphabet] = {};

    bool IsEmpty() const noexcept;
};
static_assert(kAlphabet == 26 && 'z' - 'a' + 1 == kAlphabet, "26 letters, 'a' to 'z'");
static_assert(sizeof(TNodeLink) == 4, "ChildMask compares links as 32-bit lanes");
static_assert(sizeof(TNode) == 108, "a mark and 26 four-byte links, packed as the pool counts");

// Bit c set when the node has a child at letter c: the walks then find the
// next child with one instruction instead of testing 26 links in turn.
inline std::uint32_t ChildMask(const TNode& node) noexcept {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    auto nil4 = [&](int i) {
        return _mm_cmpeq_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(node.Children + 4 * i)), zero);
    };
    // Links 0..23 as six groups of four, packed to one byte a link.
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

// The operations on the subtree below a node. The recursion over the tree is
// done with explicit stacks, so a word may be as long as memory allows.

// Adds `word` below `node`; true when it is in the set now. An improper word
// changes nothing and gives false. Throws std::bad_alloc, and then leaves
// the tree as it was.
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
// Appends every word of the subtree to `list`, in ascending order.
void Collect(const TNodePool& pool, TNodeLink node, std::string_view path, TStrings& list);
// Unlinks the child of `parent` at `slot` and frees its subtree: a branch
// made part way when memory ran out.
void DropBranch(TNodePool& pool, TNodeLink parent, unsigned slot);

}  // namespace wordtrie
