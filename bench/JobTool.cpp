// The user's whole job without a window: read a word list, load it into the
// trie, list the set and write it in the file format. Not part of the product.
//
//   wordtrie_job IN OUT   prints the node count and the peak resident memory
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "TStrings.h"
#include "UTrie.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    wordtrie::TTrie trie;
    wordtrie::TStringList shown;
    {
        wordtrie::TStringList lines;
        {
            std::ifstream in(argv[1], std::ios::binary);
            if (!in) {
                std::perror(argv[1]);
                return 1;
            }
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            // Sized up front: growing by doubling would copy and hold twice.
            const std::size_t breaks =
                static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
            lines.Reserve(breaks + 1, text.size());
            shown.Reserve(breaks + 1, text.size());
            wordtrie::AppendLines(text, lines);
        }  // the file's text is gone before the trie grows
        trie.LoadFrom(lines);
    }
    trie.ShowIn(shown);
    std::FILE* f = std::fopen(argv[2], "wb");
    bool ok = f != nullptr;
    for (std::size_t i = 0; ok && i < shown.Count(); ++i) {
        const std::string_view word = shown.Get(i);
        ok = std::fwrite(word.data(), 1, word.size(), f) == word.size() &&
             std::fwrite("\r\n", 1, 2, f) == 2;
    }
    if (!f || std::fclose(f) != 0 || !ok) {
        std::perror(argv[2]);
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("nodes %zu\npeak_rss_bytes %ld\nnode_bytes %zu\n", trie.NodeCount(),
                usage.ru_maxrss * 1024L, sizeof(wordtrie::TNode));
    return 0;
}
