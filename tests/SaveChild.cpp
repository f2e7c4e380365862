// Saves a big word list over a file, for a test that kills it part way
// through: save_child PATH VARIANT unnamed|named. Prints "ready" once the
// list is made, just before the save, and then how long the save took, in
// microseconds.
#include "SaveChild.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "WordListFile.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: save_child PATH VARIANT unnamed|named\n");
        return 2;
    }
    const wordtrie::TStringList lines = SaveChildLines(argv[2][0] == '1' ? 1 : 0);
    const QString path = QString::fromLocal8Bit(argv[1]);
    const auto kind = std::strcmp(argv[3], "named") == 0
                          ? wordtrie::TTemporaryKind::Named
                          : wordtrie::TTemporaryKind::UnnamedWherePossible;
    std::printf("ready\n");
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    try {
        wordtrie::WriteWordListFile(path, lines, kind);
    } catch (const wordtrie::TFileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    return 0;
}
