#include "SaveInPlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstdint>
#include <new>

#include "FileStamp.h"

namespace wordtrie::wordlistfile {

namespace {

// The in-place save is refused before anything is touched: `why` says what
// keeps the old text from being kept.
[[noreturn]] void RefuseInPlace(const QString& path, const QString& why) {
    Fail("Cannot create", path,
         QStringLiteral("The folder takes no new file, and the old text cannot be kept while "
                        "the file is overwritten: %1")
             .arg(Described(why)));
}

QByteArray KeptText(const QString& path, int fd, const struct stat& st) {
    if (st.st_size > kMaxKeptTextBytes)
        RefuseInPlace(path, QStringLiteral("it is over %1 MiB").arg(kMaxKeptTextBytes >> 20));
    QByteArray kept;
    try {
        kept.resize(static_cast<qsizetype>(st.st_size));
    } catch (const std::bad_alloc&) {
        RefuseInPlace(path, SystemError(ENOMEM));
    }
    qsizetype used = 0;
    while (used < kept.size()) {
        const ssize_t count =
            ::pread(fd, kept.data() + used, static_cast<std::size_t>(kept.size() - used), used);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) RefuseInPlace(path, SystemError(errno));
        if (count == 0) break;
        used += count;
    }
    kept.truncate(used);
    return kept;
}

bool WriteBytes(int fd, const char* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size;) {
        const ssize_t written = ::pwrite(fd, bytes + at, size - at, static_cast<off_t>(at));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += static_cast<std::size_t>(written);
    }
    return true;
}

// Takes the blocks for `size` bytes without changing the file's size, so
// that a full disk or a quota shows now, before the old text is overwritten.
// False, with errno, when refused; true also where the file system cannot
// take blocks ahead: the old text kept is then what a failure falls back on.
bool Reserve(int fd, std::size_t size) {
    if (size == 0) return true;
    for (;;) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
        if (errno == EINTR) continue;
        return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
    }
}

// Gives back blocks taken past the end of the old text. Truncating frees
// them on some file systems, punching a hole on others.
void ReleasePast(int fd, qint64 end, std::size_t reserved) {
    if (static_cast<qint64>(reserved) <= end) return;
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0) {
        // Only tidying: the old text is what counts, and it is in place.
    }
    if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(end),
                    static_cast<off_t>(reserved - static_cast<std::size_t>(end))) != 0) {
        // Not every file system punches holes.
    }
}

// After a failed in-place write: the old text goes back, whole, at its old
// size, and is synced. Throws "Stream write error" once it is back, and
// says the file is mixed when even that fails.
[[noreturn]] void PutBack(const QString& path, int fd, const QByteArray& kept,
                          std::size_t reserved) {
    if (WriteBytes(fd, kept.constData(), static_cast<std::size_t>(kept.size())) &&
        ::ftruncate(fd, static_cast<off_t>(kept.size())) == 0) {
        ReleasePast(fd, kept.size(), reserved);
        if (::fsync(fd) == 0) StreamWriteError();
    }
    const int error = errno;
    throw TFileError(
        QStringLiteral("Cannot restore file \"%1\". A save failed part way, and the file holds "
                       "part of the new text: %2")
            .arg(FullPath(path), Described(SystemError(error))));
}

}  // namespace

void WriteInPlace(const QString& path, const TPlace& target, const TLinesText& text,
                  const TWriteProgress& progress, TFileStamp* written) {
    // The old text must be read to be kept.
    if (::faccessat(target.folder.Get(), target.name.constData(), R_OK, AT_EACCESS) != 0)
        RefuseInPlace(path, SystemError(errno));
    TFd fd(::openat(target.folder.Get(), target.name.constData(),
                    O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.IsOpen()) FailCreate(path, errno);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) FailCreate(path, errno);
    RefuseIfNotRegular("Cannot create", path, st);
    const QByteArray kept = KeptText(path, fd.Get(), st);
    struct statvfs fs;
    if (::fstatvfs(fd.Get(), &fs) != 0 || fs.f_frsize == 0) StreamWriteError();
    // The old text's blocks are taken over: only what the new text adds
    // needs free room.
    const auto blocks = [&fs](std::uint64_t bytes) {
        return (bytes + fs.f_frsize - 1) / fs.f_frsize;
    };
    const std::uint64_t needed = blocks(text.Size()),
                        held = blocks(static_cast<std::uint64_t>(kept.size()));
    if (needed > held && static_cast<std::uint64_t>(fs.f_bavail) < needed - held)
        StreamWriteError();
    // A second descriptor to close and learn of a failed write-back, while
    // this one stays to put the old text back.
    TFd closed(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
    if (!closed.IsOpen()) StreamWriteError();
    if (!Reserve(fd.Get(), text.Size())) {
        ReleasePast(fd.Get(), kept.size(), text.Size());
        StreamWriteError();
    }
    if (!WriteAll(fd.Get(), text, progress) ||
        ::ftruncate(fd.Get(), static_cast<off_t>(text.Size())) != 0 || ::fsync(fd.Get()) != 0 ||
        !closed.Close())
        PutBack(path, fd.Get(), kept, text.Size());
    Stamp(fd.Get(), written);
}

}  // namespace wordtrie::wordlistfile
