// The user's whole job without a window: read a word list, load it into the
// trie, list the set and write it in the file format. Not part of the product.
//
//   wordtrie_job IN OUT   prints the node count and the peak resident memory
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "TStrings.h"
#include "UTrie.h"

namespace {

using TText = std::basic_string<char, std::char_traits<char>, wordtrie::THugePageAllocator<char>>;

// The whole file in one read() into a buffer sized from the file.
bool ReadAll(const char* path, TText& text) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    text.resize(ok ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t done = 0;
    while (ok) {
        if (done == text.size()) text.resize(text.size() + 65536);  // grew meanwhile
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return close(fd) == 0 && ok;
}

// Each line followed by CR LF, written in 64 KiB blocks.
bool WriteAll(const char* path, const wordtrie::TStrings& lines) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::string block;
    constexpr std::size_t kBlock = std::size_t{64} << 10;
    block.reserve(kBlock);
    bool ok = true;
    auto flush = [&] {
        std::size_t done = 0;
        while (ok && done < block.size()) {
            const ssize_t n = write(fd, block.data() + done, block.size() - done);
            ok = n > 0;
            done += ok ? static_cast<std::size_t>(n) : 0;
        }
        block.clear();
    };
    for (std::size_t i = 0; ok && i < lines.Count(); ++i) {
        const std::string_view line = lines.Get(i);
        if (block.size() + line.size() + 2 > kBlock) flush();
        if (line.size() + 2 > kBlock) {
            block.append(line).append("\r\n");
            flush();
            continue;
        }
        block.append(line).append("\r\n");
    }
    flush();
    return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    wordtrie::TTrie trie;
    wordtrie::TStringList lines;
    {
        TText text;
        if (!ReadAll(argv[1], text)) {
            std::perror(argv[1]);
            return 1;
        }
        wordtrie::AppendLines(text, lines);
    }  // the file's text is gone before the trie grows
    trie.LoadFrom(lines);
    // Listed into the same list, as the window does: its storage is reused.
    trie.ShowIn(lines);
    if (!WriteAll(argv[2], lines)) {
        std::perror(argv[2]);
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("nodes %zu\npeak_rss_bytes %ld\nnode_bytes %zu\n", trie.NodeCount(),
                usage.ru_maxrss * 1024L, sizeof(wordtrie::TNode));
    return 0;
}
