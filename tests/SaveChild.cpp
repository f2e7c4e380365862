// Saves a big word list over a file and exits, for a test that kills it
// part way through: save_child PATH VARIANT unnamed|named
#include "SaveChild.h"

#include <QString>
#include <cstdio>
#include <cstring>

#include "WordListFile.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: save_child PATH VARIANT unnamed|named\n");
        return 2;
    }
    const wordtrie::TStringList lines = SaveChildLines(argv[2][0] == '1' ? 1 : 0);
    const auto kind = std::strcmp(argv[3], "named") == 0
                          ? wordtrie::TTemporaryKind::Named
                          : wordtrie::TTemporaryKind::UnnamedWherePossible;
    try {
        wordtrie::WriteWordListFile(QString::fromLocal8Bit(argv[1]), lines, kind);
    } catch (const wordtrie::TFileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
