// The user's whole job without a window: read a word list, load it into the
// trie, list the set and write it in the file format. Not part of the product.
//
//   wordtrie_job IN OUT   prints the node count and the peak resident memory
//
// When memory runs out it says "Out of memory." and prints the nodes it had
// made by then, so a run under `ulimit -v` shows how much of the limit the
// nodes could take.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "TNodePool.h"
#include "TStrings.h"
#include "TWorkers.h"
#include "UTrie.h"

namespace {

using TText = std::basic_string<char, std::char_traits<char>, wordtrie::THugePageAllocator<char>>;

// The whole file in one read() into a buffer sized from the file.
bool ReadAll(const char* path, TText& text) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    const std::size_t size = ok ? static_cast<std::size_t>(st.st_size) : 0;
    text.reserve(size);
    wordtrie::PrepareTextBuffer(text.data(), size);  // faulted in on several cores
    text.resize(size);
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

// Each line followed by CR LF. The file's bytes are laid out in parts on
// several cores, each part into its own place of one buffer, and each part
// written at its own offset by the core that laid it out.
bool WriteAll(const char* path, const wordtrie::TStringList& lines) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::size_t count = lines.Count();
    // Where line `i` begins in the file.
    const auto at = [&](std::size_t i) { return lines.Offset(i) + 2 * i; };
    const std::size_t total = at(count);
    constexpr std::size_t kPartBytes = std::size_t{1} << 20;
    const std::size_t parts =
        count == 0 ? 1 : std::min(count, wordtrie::ThreadsFor(total, kPartBytes));
    // A mapping of its own: its pages are first touched by the part that
    // fills them, on that part's core.
    char* const out = static_cast<char*>(wordtrie::memory::MapBig(std::max<std::size_t>(total, 1)));
    std::atomic<bool> ok{true};
    wordtrie::RunInParts(parts, [&](std::size_t k, const std::atomic<bool>&) {
        const std::size_t first = count * k / parts, end = count * (k + 1) / parts;
        char* p = out + at(first);
        for (std::size_t i = first; i < end; ++i) {
            const std::string_view line = lines.Get(i);
            if (!line.empty()) std::memcpy(p, line.data(), line.size());
            p += line.size();
            *p++ = '\r';
            *p++ = '\n';
        }
        for (std::size_t done = at(first), stop = at(end); done < stop && ok.load();) {
            const ssize_t n = pwrite(fd, out + done, stop - done, static_cast<off_t>(done));
            if (n <= 0) ok.store(false);
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    });
    wordtrie::memory::UnmapBig(out, std::max<std::size_t>(total, 1));
    return close(fd) == 0 && ok.load();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    // Each step's wall time, printed at the end.
    using TClock = std::chrono::steady_clock;
    TClock::time_point mark = TClock::now();
    std::string steps;
    const auto step = [&](const char* name) {
        const TClock::time_point now = TClock::now();
        steps += std::string(" ") + name + " " +
                 std::to_string(std::chrono::duration<double, std::milli>(now - mark).count());
        mark = now;
    };
    // The store's threads allocate nothing, but each would still get a heap
    // arena of its own when it ends, 64 MiB of address space that a limit on
    // it (`ulimit -v`) then takes from the nodes.
    mallopt(M_ARENA_MAX, 1);
    auto trie = std::make_unique<wordtrie::TTrie>();
    wordtrie::TStringList lines;
    try {
        TText text;
        if (!ReadAll(argv[1], text)) {
            std::perror(argv[1]);
            return 1;
        }
        step("read");
        // The nodes' storage is made ready meanwhile, as the window does.
        const auto ahead = trie->PrepareLoad(text.size());
        wordtrie::AppendLines(text, lines);
        TText().swap(text);  // the file's text is gone before the trie grows
        step("split");
        trie->LoadFrom(lines);
        step("load");
        // Listed into the same list, as the window does: its storage is reused.
        trie->ShowIn(lines);
        step("list");
    } catch (const std::bad_alloc&) {
        std::fputs("Out of memory.\n", stderr);
        std::printf("nodes %zu\nnode_bytes %zu\n", trie->NodeCount(), sizeof(wordtrie::TNode));
        return 3;
    }
    // The tree's memory goes back before the file's bytes take theirs.
    const std::size_t nodes = trie->NodeCount();
    trie.reset();
    try {
        if (!WriteAll(argv[2], lines)) {
            std::perror(argv[2]);
            return 1;
        }
    } catch (const std::bad_alloc&) {
        std::fputs("Out of memory.\n", stderr);
        std::printf("nodes %zu\nnode_bytes %zu\n", nodes, sizeof(wordtrie::TNode));
        return 3;
    }
    step("write");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("nodes %zu\npeak_rss_bytes %ld\nnode_bytes %zu\nsteps_ms%s\n", nodes,
                usage.ru_maxrss * 1024L, sizeof(wordtrie::TNode), steps.c_str());
    return 0;
}
