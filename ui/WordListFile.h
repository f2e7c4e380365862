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

// The whole file. Throws TFileError: "Cannot open file ..." or
// "Text exceeds memo capacity".
QByteArray ReadWordListFile(const QString& path);
// Writes every line followed by CR LF, through a temporary file that
// replaces `path` only once all is written, so a failure leaves the old file
// as it was. Throws TFileError: "Cannot create file ..." or "Stream write error".
void WriteWordListFile(const QString& path, const TStrings& lines);

}  // namespace wordtrie
