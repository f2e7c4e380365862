#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wordtrie {

// What a command changed in the set's listing, as the document knows it:
// the kind of change and, for one word, its line. The view tells assistive
// tools just that much, and shows its place: an inserted word selected, a
// removed word's place, else the top. Nobody searches the lines again.
class TLineChange {
public:
    enum class TKind {
        Nothing,   // the lines are as they were
        Inserted,  // `word` came in at `line`
        Removed,   // `word` went from `line`, where the word after it is now
        Shrunk,    // lines may have gone, none came in (Find words, Clear)
        Reset,     // any line may have changed
    };

    static TLineChange Nothing() { return {TKind::Nothing, std::nullopt, 0}; }
    // Nothing changed, and the view shows `word`'s place: `line`, where it
    // is (then selected) or where it would be.
    static TLineChange Nothing(std::string_view word, std::size_t line) {
        return {TKind::Nothing, word, line};
    }
    static TLineChange Inserted(std::string_view word, std::size_t line) {
        return {TKind::Inserted, word, line};
    }
    static TLineChange Removed(std::string_view word, std::size_t line) {
        return {TKind::Removed, word, line};
    }
    static TLineChange Shrunk() { return {TKind::Shrunk, std::nullopt, 0}; }
    static TLineChange Reset() { return {TKind::Reset, std::nullopt, 0}; }

    TKind Kind() const { return kind_; }
    std::optional<std::string_view> Word() const {
        if (!word_) return std::nullopt;
        return std::string_view(*word_);
    }
    // The word's line; 0 when there is no word.
    std::size_t Line() const { return line_; }

private:
    TLineChange(TKind kind, std::optional<std::string_view> word, std::size_t line)
        : kind_(kind), line_(line) {
        if (word) word_.emplace(*word);
    }

    TKind kind_;
    std::optional<std::string> word_;
    std::size_t line_;
};

}  // namespace wordtrie
