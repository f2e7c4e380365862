#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace wordtrie {

// What the command line asks of the program: `wordtrie [FILE]`.
struct TCommandLine {
    // Set when the program is to end at once with this status: after --help
    // or --version (0, on standard output) or a usage error (2, a short
    // usage message on standard error).
    std::optional<int> exitStatus;
    // The file to open at start, as an absolute path.
    std::optional<QString> file;
};

// Reads `arguments` (the program's name first) as GNU programs do, in the
// user's language where a translation exists; needs the application object
// and its translations. `strict` false lets options the parser does not
// know pass without an error: before the window system's application object
// exists, they may be its own (-platform, -display, ...).
TCommandLine ReadCommandLine(const QStringList& arguments, bool strict);

}  // namespace wordtrie
