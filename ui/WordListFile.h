#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace wordtrie {

class TStrings;

// A file error, with the text the error box shows.
class TFileError : public std::runtime_error {
public:
    explicit TFileError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Bigger files are refused: a file's bytes may each become a 108-byte node,
// so this keeps the worst case within the memory of a desktop machine.
inline constexpr qint64 kMaxWordListBytes = qint64{64} << 20;

// The whole file, which must be a regular file (or a link to one): anything
// else is refused before it is opened, so a FIFO never blocks. Throws
// TFileError: "Cannot open file ..." or "Text exceeds memo capacity".
QByteArray ReadWordListFile(const QString& path);
// Writes every line followed by CR LF. A symbolic link stays and the file it
// leads to is written. An existing target must be a regular file the user
// may write. The text goes to a new file in the same folder that replaces the
// old one only once all is written, with the old one's permission bits and,
// where permitted, its owner and group; a failure leaves the old file as it
// was. Where the folder takes no new file, the file is written in place, and
// only when the file system has room for the whole text. Throws TFileError:
// "Cannot create file ..." or "Stream write error".
void WriteWordListFile(const QString& path, const TStrings& lines);

}  // namespace wordtrie
