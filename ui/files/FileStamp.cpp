/*
 * Builds a file stamp from a stat record (device, inode, size, and modification time in seconds
 * and nanoseconds), for an open descriptor or for a path.
 */
#include "FileStamp.h"

#include <QFile>

namespace wordtrie {

namespace wordlistfile {

TFileStamp StampFrom(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

void Stamp(int fd, TFileStamp* stamp) {
    struct stat st;
    // A null stamp or a failed fstat leaves nothing written.
    if (stamp && ::fstat(fd, &st) == 0) *stamp = StampFrom(st);
}

}  // namespace wordlistfile

std::optional<TFileStamp> StampOf(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return wordlistfile::StampFrom(st);
}

}  // namespace wordtrie
