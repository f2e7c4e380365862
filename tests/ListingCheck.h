#pragma once
// The check the differential tests and the soak make after every action: a
// listing kept up to date line by line is what a fresh walk of the set lists.

#include <string>

#include "TStrings.h"
#include "UTrie.h"

namespace wordtrie {

// Empty when `shown` holds, byte for byte, what ShowIn of `trie` lists; else
// where it first differs.
inline std::string ListingDiffers(const TTrie& trie, const TStrings& shown) {
    TStringList fresh;
    trie.ShowIn(fresh);
    const std::size_t count = std::min(fresh.Count(), shown.Count());
    for (std::size_t i = 0; i < count; ++i)
        if (fresh.Get(i) != shown.Get(i))
            return "line " + std::to_string(i) + ": \"" + std::string(shown.Get(i)) +
                   "\" where the set lists \"" + std::string(fresh.Get(i)) + "\"";
    if (fresh.Count() != shown.Count())
        return std::to_string(shown.Count()) + " lines where the set lists " +
               std::to_string(fresh.Count());
    return {};
}

}  // namespace wordtrie
