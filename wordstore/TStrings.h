#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "HugePages.h"

namespace wordtrie {

// An ordered list of text lines: all the word store needs from whoever shows
// or stores its words. Lines are 8-bit strings and are taken as they are.
class TStrings {
public:
    virtual ~TStrings() = default;

    virtual void Clear() = 0;
    virtual void Add(std::string_view line) = 0;
    virtual std::size_t Count() const = 0;
    // Valid until the list is next changed.
    virtual std::string_view Get(std::size_t index) const = 0;
};

// A plain line list: all lines in one buffer, so a million short lines cost
// two allocations rather than a million.
class TStringList final : public TStrings {
public:
    void Clear() override;
    void Add(std::string_view line) override;
    std::size_t Count() const override { return ends_.size(); }
    std::string_view Get(std::size_t index) const override;

    void Reserve(std::size_t lines, std::size_t bytes);
    std::vector<std::string> ToVector() const;
    // Where line `index` begins in the bytes of all lines one after another.
    std::size_t Offset(std::size_t index) const { return index == 0 ? 0 : ends_[index - 1]; }
    std::size_t TotalBytes() const { return text_.size(); }

private:
    std::basic_string<char, std::char_traits<char>, THugePageAllocator<char>> text_;
    std::vector<std::size_t, THugePageAllocator<std::size_t>> ends_;
};

// The word list text format. Reading: a line ends at CR LF, a lone CR or a
// lone LF; a break at the very end adds no line; a UTF-8 byte-order mark at
// the very start is skipped. Writing: every line followed by CR LF.
void AppendLines(std::string_view text, TStrings& list);
std::string JoinLines(const TStrings& list);

}  // namespace wordtrie
