#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace wordtrie {

// What the command line asks of the program: `wordtrie [FILE]`.
struct TCommandLine {
    // Set when the program is to end at once with this status: after --help,
    // --help-all or --version (0 on standard output, 1 when that write
    // failed) or a usage error (2, a short usage message on standard error).
    std::optional<int> exitStatus;
    // The file to open at start, as an absolute path.
    std::optional<QString> file;
};

// Reads `arguments` (the program's name first) in the user's language
// where a translation exists; needs an application object and Qt's
// translations, but no display. The options QApplication takes (-platform,
// -reverse, -style, ...) are left out first, with their values, as
// QApplication leaves them out; what remains is read as a Qt program reads
// its own: -word and --word alike.
TCommandLine ReadCommandLine(const QStringList& arguments);

}  // namespace wordtrie
