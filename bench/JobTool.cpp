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

// The whole file in one read() into a buffer sized from the file.
bool ReadAll(const char* path, std::string& text) {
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

bool WriteAll(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return close(fd) == 0 && done == text.size();
}

}  // namespace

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
            std::string text;
            if (!ReadAll(argv[1], text)) {
                std::perror(argv[1]);
                return 1;
            }
            // Sized up front: growing by doubling would copy and hold twice.
            const std::size_t breaks =
                static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
            lines.Reserve(breaks + 1, text.size());
            wordtrie::AppendLines(text, lines);
        }  // the file's text is gone before the trie grows
        trie.LoadFrom(lines);
        // The shown list is never longer than the lines it comes from.
        shown.Reserve(lines.Count(), lines.TotalBytes());
    }
    trie.ShowIn(shown);
    if (!WriteAll(argv[2], wordtrie::JoinLines(shown))) {
        std::perror(argv[2]);
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("nodes %zu\npeak_rss_bytes %ld\nnode_bytes %zu\n", trie.NodeCount(),
                usage.ru_maxrss * 1024L, sizeof(wordtrie::TNode));
    return 0;
}
