#pragma once

// The text a save writes, made from the lines a piece at a time, and how far
// the writing has come. For the files of this room alone.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "TProgress.h"
#include "TStrings.h"

namespace wordtrie::wordlistfile {

// The bytes written so far, for a bar that follows the save: the sync to
// disk after them is the last fifth.
class TWriteProgress {
public:
    TWriteProgress(TProgress* progress, std::size_t bytes)
        : progress_(progress), total_(bytes + bytes / 4) {}
    void Written(std::size_t bytes) const {
        if (progress_) progress_->Report(bytes, total_);  // a save is not stopped
    }

private:
    TProgress* progress_;
    std::size_t total_;
};

// The file's text, every line followed by CR LF, made a piece at a time
// from the lines: never a whole copy of a 40 MB listing.
class TLinesText {
public:
    // Big pieces: few calls, and the bar still moves.
    static constexpr std::size_t kPiece = std::size_t{8} << 20;

    // Takes the memory for a piece now: running out of it fails the save
    // before any file is touched.
    explicit TLinesText(const TStrings& lines);

    std::size_t Size() const { return size_; }

    // Calls `write` with the pieces in order, each of about kPiece bytes
    // (a longer line makes a longer one); stops at the first false.
    template <typename TWrite>
    bool Pieces(TWrite&& write) const {
        std::string& piece = piece_;
        piece.clear();
        for (std::size_t i = 0, count = lines_.Count(); i < count; ++i) {
            piece.append(lines_.Get(i)).append("\r\n");
            if (piece.size() >= kPiece) {
                if (!write(std::string_view(piece))) return false;
                piece.clear();
            }
        }
        return piece.empty() || write(std::string_view(piece));
    }

private:
    const TStrings& lines_;
    std::size_t size_ = 0;
    mutable std::string piece_;
};

// The whole text from the start of `fd`; false, with errno, at the first
// write that fails.
bool WriteAll(int fd, const TLinesText& text, const TWriteProgress& progress);

}  // namespace wordtrie::wordlistfile
