#pragma once
// The word set as a std::set, and the word list file format as plain string
// handling: the one statement of the rules that the differential tests, the
// fuzzers and the soak check the trie and the window against. It is written
// apart from the code under test on purpose and uses nothing of it but the
// line list interface.

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TStrings.h"

namespace wordtrie::model {

// The empty word, or the letters 'a'..'z' only.
inline bool IsProper(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
}

// Words without 'a', 'o' and 'e' survive Find words.
inline bool SurvivesFilter(std::string_view word) {
    return word.find_first_of("aoe") == std::string_view::npos;
}

class TSetModel {
public:
    // Adds a proper word; any other changes nothing and gives false.
    bool Add(std::string_view word) {
        if (!IsProper(word)) return false;
        words_.emplace(word);
        return true;
    }

    // True when the word's whole letter path exists: the empty word, or the
    // beginning of a stored word. The word itself leaves the set.
    bool PathExists(std::string_view word) const {
        if (!IsProper(word)) return false;
        if (word.empty()) return true;
        const auto it = words_.lower_bound(word);
        return it != words_.end() && it->starts_with(word);
    }
    // What the trie's Delete does and reports: the mark goes when the path
    // exists, and the result is whether it did.
    bool Delete(std::string_view word) {
        if (!PathExists(word)) return false;
        if (const auto it = words_.find(word); it != words_.end()) words_.erase(it);
        return true;
    }
    bool Contains(std::string_view word) const { return words_.find(word) != words_.end(); }

    void FindWords() {
        std::erase_if(words_, [](const std::string& w) { return !SurvivesFilter(w); });
    }
    // Every word leaves but the empty word.
    void Clear() {
        const bool hadEmpty = Contains({});
        words_.clear();
        if (hadEmpty) words_.emplace();
    }

    // Replaces the words by the proper lines; gives the number of other lines.
    std::size_t LoadFrom(const std::vector<std::string>& lines) {
        Clear();
        std::size_t skipped = 0;
        for (const std::string& line : lines)
            if (!Add(line)) ++skipped;
        return skipped;
    }
    std::size_t LoadFrom(const TStrings& lines) {
        std::vector<std::string> copy;
        for (std::size_t i = 0; i < lines.Count(); ++i) copy.emplace_back(lines.Get(i));
        return LoadFrom(copy);
    }

    const std::set<std::string, std::less<>>& Words() const { return words_; }
    std::size_t Size() const { return words_.size(); }
    // What the view lists: every word once, ascending by character code.
    std::vector<std::string> Listing() const { return {words_.begin(), words_.end()}; }
    // What a save writes: the listing, every word followed by CR LF.
    std::string Text() const {
        std::string text;
        for (const std::string& w : words_) text += w + "\r\n";
        return text;
    }

    // The nodes of a trie that frees every node left without a mark or a
    // child: the root, and one per distinct non-empty prefix of the words.
    std::size_t NodeCount() const {
        std::size_t nodes = 1;
        std::string_view previous;
        for (const std::string& w : words_) {
            std::size_t common = 0;
            while (common < previous.size() && common < w.size() && previous[common] == w[common])
                ++common;
            nodes += w.size() - common;
            previous = w;
        }
        return nodes;
    }

private:
    std::set<std::string, std::less<>> words_;
};

// The lines of a word list file: a line ends at CR LF, a lone CR or a lone
// LF; a break at the very end adds no line; a UTF-8 byte-order mark at the
// very start is not part of the first line.
inline std::vector<std::string> SplitLines(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::string> lines;
    std::string line;
    bool open = false;  // a line has begun that no break has ended yet
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += ch;
            open = true;
        }
    }
    if (open) lines.push_back(line);
    return lines;
}

}  // namespace wordtrie::model
