#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "TNodePool.h"
#include "TProgress.h"
#include "TSortedLoad.h"
#include "TStrings.h"
#include "UNode.h"

namespace wordtrie {

// The word set. Each operation is one call on the root.
class TTrie {
public:
    TTrie() = default;
    TTrie(const TTrie&) = delete;
    TTrie& operator=(const TTrie&) = delete;

    // True when `word` is proper and so in the set now.
    bool Add(std::string_view word) {
        listed_.reset();
        return Insert(nodes_, Root, word);
    }
    // True when the whole letter path of `word` exists.
    bool Delete(std::string_view word) {
        listed_.reset();
        return Remove(nodes_, Root, word);
    }
    // True when `word` is in the set.
    bool Contains(std::string_view word) const noexcept {
        return wordtrie::Contains(nodes_, Root, word);
    }
    // Empties `list`, then lists every word once, in ascending order; a big
    // tree into a TStringList on all cores.
    void ShowIn(TStrings& list) const;
    // Replaces the words by the lines of `list` (the empty word stays if it
    // was there). Lines that are not proper words are skipped and reported.
    // Reports its progress to `progress`, which may stop it: see TProgress.
    // A long `list` is loaded on all the cores the process may use. A list
    // that does not fit the node limit or memory is built one word after
    // another, and then runs out where that runs out.
    // When it returns, `listing`, if given, holds what ShowIn would list; it
    // is built along with the tree, which saves a walk of the whole tree.
    TLoadReport LoadFrom(const TStrings& list, TProgress* progress = nullptr,
                         TStrings* listing = nullptr);
    // Starts making node storage ready on other cores for a LoadFrom of
    // a text of `textBytes`, while the caller still splits it into lines,
    // where the load will build on one core; a load on all cores faults in
    // its nodes on them itself. When the guard ends, what no load took is
    // given back.
    [[nodiscard]] TReleaseUnused PrepareLoad(std::size_t textBytes) noexcept;
    // Keeps only the words without 'a', 'o' and 'e'. Reports its progress to
    // `progress`, which may stop it: see TProgress.
    void FindWords(TProgress* progress = nullptr);
    // Removes every word but the empty word.
    void Clear() {
        listed_.reset();
        ClearChildren(nodes_, Root);
    }

    // Past `nodes` live nodes, the root included, an operation that needs a
    // new node throws std::bad_alloc. The window sets it from the memory
    // available; tests set it to run out of memory on purpose.
    void SetNodeLimit(std::size_t nodes) noexcept { nodes_.SetLimit(nodes); }
    std::size_t NodeLimit() const noexcept { return nodes_.Limit(); }

    // Nodes alive, the root included.
    std::size_t NodeCount() const noexcept { return nodes_.LiveCount(); }
    // Nodes the storage holds mapped already, in use or not: new nodes up to
    // there take no more address space.
    std::size_t MappedNodes() const noexcept { return nodes_.CapacityCount(); }
    // No word at all, not even the empty word.
    bool IsEmpty() const noexcept { return nodes_.LiveCount() == 1 && !nodes_[Root].EndOfWord; }

    // Walks the tree and the pool and checks every rule written where their
    // data is declared (TNode, TNodePool). Returns the first rule broken, by
    // the name it has there, and the node; an empty string when all hold.
    std::string Verify() const;

private:
    // The tests' own code, which breaks rules on purpose.
    friend struct TTrieTestAccess;

    static constexpr TNodeLink Root = TNodePool::kRoot;

    // The pool holds the root and, under it, the whole tree; the root is
    // never freed, so it stays alive through FindWords.
    TNodePool nodes_;
    // What the last load listed under each first letter, until the set next
    // changes: a listing on several cores then needs no count first.
    std::optional<TLettersListed> listed_;
};

}  // namespace wordtrie
