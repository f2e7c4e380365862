#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace wordtrie {

// What a command did, told after it for those who do not see the list
// change: a screen reader speaks it.
struct TOutcome {
    enum class TKind {
        Added,         // `word` came in
        AlreadyThere,  // `word` was in the set: nothing changed
        Deleted,       // `word` went
        Found,         // Find words kept `count` words
        Cleared,
        Opened,       // the set is the file's
        Merged,       // `changed` words of a file came in
        Subtracted,   // `changed` words of a file went
        Intersected,  // `changed` words not in a file went
        Undone,       // `command` undone; `word` for an Add or a Delete
        Redone,       // `command` done again
        Saved,
    };

    TOutcome(TKind kind, std::string word = {}, std::size_t changed = 0)  // NOLINT
        : kind(kind), word(std::move(word)), changed(changed) {}

    TKind kind;
    std::size_t count = 0;  // words in the set after the command
    std::string word;
    std::size_t changed = 0;
    TKind command = TKind::Added;  // Undone, Redone: the command
};

}  // namespace wordtrie
