#pragma once

// What the files that make up TLineView share; for them alone.

#include <QString>
#include <algorithm>
#include <cstddef>
#include <ranges>
#include <string_view>

namespace wordtrie::lineview {

inline constexpr int kMargin = 2;

inline QString Latin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The first of lines 0 to count - 1 for which `before` is false, where it
// holds for every line ahead of that one and for none after it: the one
// binary search over the listing, for words and for offsets alike.
template <typename TPredicate>
std::size_t PartitionLine(std::size_t count, TPredicate before) {
    const auto lines = std::views::iota(std::size_t{0}, count);
    return static_cast<std::size_t>(std::ranges::partition_point(lines, before) - lines.begin());
}

}  // namespace wordtrie::lineview
