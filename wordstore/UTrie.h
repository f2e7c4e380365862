#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "TProgress.h"
#include "TStrings.h"
#include "UNode.h"

namespace wordtrie {

// What LoadFrom left out: lines that are not proper words.
struct TLoadReport {
    static constexpr std::size_t kKeptIndexes = 10;

    std::size_t skipped = 0;
    std::vector<std::size_t> firstSkipped;  // line indexes, at most kKeptIndexes
};

// The word set. Each operation is one call on the root.
class TTrie {
public:
    TTrie() = default;
    TTrie(const TTrie&) = delete;
    TTrie& operator=(const TTrie&) = delete;

    void Add(std::string_view word) { Insert(nodes_, Root, word); }
    // True when the whole letter path of `word` exists.
    bool Delete(std::string_view word) { return Remove(nodes_, Root, word); }
    // True when `word` is in the set.
    bool Contains(std::string_view word) const noexcept {
        return wordtrie::Contains(nodes_, Root, word);
    }
    // Empties `list`, then lists every word once, in ascending order.
    void ShowIn(TStrings& list) const;
    // Replaces the words by the lines of `list` (the empty word stays if it
    // was there). Lines that are not proper words are skipped and reported.
    TLoadReport LoadFrom(const TStrings& list, TProgress* progress = nullptr);
    // Keeps only the words without 'a', 'o' and 'e'.
    void FindWords(TProgress* progress = nullptr);
    // Removes every word but the empty word.
    void Clear() { ClearChildren(nodes_, Root); }

    // Lets tests run out of memory on purpose: past `nodes` live nodes, the
    // root included, an operation that needs a new node throws std::bad_alloc.
    void SetNodeLimit(std::size_t nodes) noexcept { nodes_.SetLimit(nodes); }

    // Nodes alive, the root included.
    std::size_t NodeCount() const noexcept { return nodes_.LiveCount(); }

private:
    static constexpr TNodeLink Root = TNodePool::kRoot;

    // The pool holds the root and, under it, the whole tree; the root is
    // never freed, so it stays alive through FindWords.
    TNodePool nodes_;
};

}  // namespace wordtrie
