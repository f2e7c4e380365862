#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wordtrie {

// What a command changed in the set's listing, as the command knows it. The
// view tells assistive tools just that much, and shows its place: an
// inserted word selected, a removed word's place, else the top.
class TLineChange {
public:
    enum class TKind {
        Nothing,   // the lines are as they were
        Inserted,  // `word` came in
        Removed,   // `word` went
        Shrunk,    // lines may have gone, none came in (Find words, Clear)
        Reset,     // any line may have changed
    };

    // With `shown`, the view shows that word's place (selected when it is
    // there) instead of the top.
    static TLineChange Nothing(std::optional<std::string_view> shown = std::nullopt) {
        return {TKind::Nothing, shown};
    }
    static TLineChange Inserted(std::string_view word) { return {TKind::Inserted, word}; }
    static TLineChange Removed(std::string_view word) { return {TKind::Removed, word}; }
    static TLineChange Shrunk() { return {TKind::Shrunk, std::nullopt}; }
    static TLineChange Reset() { return {TKind::Reset, std::nullopt}; }

    TKind Kind() const { return kind_; }
    std::optional<std::string_view> Word() const {
        if (!word_) return std::nullopt;
        return std::string_view(*word_);
    }

private:
    TLineChange(TKind kind, std::optional<std::string_view> word) : kind_(kind) {
        if (word) word_.emplace(*word);
    }

    TKind kind_;
    std::optional<std::string> word_;
};

}  // namespace wordtrie
