// Saves a big word list over a file, for a test that kills it part way
// through or makes one of its calls fail:
//   save_child PATH VARIANT unnamed|named [LINES [USER]]
// LINES words (25,000 unless given); as USER when given and run as root.
// Prints "ready" once the list is made, just before the save, and then how
// long the save took, in microseconds. Exits 0 when saved, 1 with the error
// text on stderr when the save failed, 4 with it when the text is in place
// but its sync was not confirmed.
#include "SaveChild.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "WordListFile.h"

namespace {

bool BecomeUser(const char* name) {
    const passwd* user = ::getpwnam(name);
    return user && ::setgroups(0, nullptr) == 0 && ::setgid(user->pw_gid) == 0 &&
           ::setuid(user->pw_uid) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: save_child PATH VARIANT unnamed|named [LINES [USER]]\n");
        return 2;
    }
    const int count = argc > 4 ? std::atoi(argv[4]) : 25000;
    const wordtrie::TStringList lines = SaveChildLines(argv[2][0] == '1' ? 1 : 0, count);
    const QString path = QString::fromLocal8Bit(argv[1]);
    const auto kind = std::strcmp(argv[3], "named") == 0
                          ? wordtrie::TTemporaryKind::Named
                          : wordtrie::TTemporaryKind::UnnamedWherePossible;
    if (argc > 5 && !BecomeUser(argv[5])) {
        std::fprintf(stderr, "cannot become %s\n", argv[5]);
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    try {
        wordtrie::WriteWordListFile(path, lines, kind);
    } catch (const wordtrie::TSaveUnconfirmed& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 4;
    } catch (const wordtrie::TFileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    return 0;
}
