/*
 * Sizes the saved text and writes it piece by piece at explicit offsets, so a short write resumes
 * where it stopped.
 */
#include "LinesText.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace wordtrie::wordlistfile {

TLinesText::TLinesText(const TStrings& lines) : lines_(lines) {
    // Each line counts its bytes plus two for CR LF, so the lines "ab" and "c" give 7.
    for (std::size_t i = 0, count = lines.Count(); i < count; ++i) size_ += lines.Get(i).size() + 2;
    piece_.reserve(std::min(size_, kPiece + 64));
}

bool WriteAll(int fd, const TLinesText& text, const TWriteProgress& progress) {
    std::size_t done = 0;
    return text.Pieces([&](std::string_view piece) {
        for (std::size_t at = 0; at < piece.size();) {
            progress.Written(done);
            const ssize_t written =
                ::pwrite(fd, piece.data() + at, piece.size() - at, static_cast<off_t>(done));
            // An interrupted call is retried; any other failure, or a write of zero bytes, ends
            // the pieces with false.
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            at += static_cast<std::size_t>(written);
            done += static_cast<std::size_t>(written);
        }
        return true;
    });
}

}  // namespace wordtrie::wordlistfile
