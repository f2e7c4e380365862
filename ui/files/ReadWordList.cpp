// Reading a word list file: whole, in one read where it can, and only a
// regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>

#include "FileStamp.h"
#include "FileSystem.h"
#include "TStrings.h"
#include "WordListFile.h"

namespace wordtrie {

using namespace wordlistfile;

QByteArray ReadWordListFile(const QString& path, std::uint64_t maxBytes, TFileStamp* stamp) {
    const QByteArray name = QFile::encodeName(path);
    // Look before opening: opening a FIFO waits for a writer, and opening a
    // device may do something of its own.
    struct stat st;
    if (::stat(name.constData(), &st) != 0) FailOpen(path, errno);
    RefuseIfNotRegular("Cannot open", path, st);
    // Non-blocking all the same, in case it was replaced in between.
    TFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.IsOpen()) FailOpen(path, errno);
    if (::fstat(fd.Get(), &st) != 0) FailOpen(path, errno);
    RefuseIfNotRegular("Cannot open", path, st);
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) FailOpen(path, errno);
    if (stamp) *stamp = StampFrom(st);
    // Read whole, the file must fit in memory first.
    const qsizetype most = static_cast<qsizetype>(
        std::min<std::uint64_t>(maxBytes, std::numeric_limits<qsizetype>::max() - 1));
    if (st.st_size > most) throw std::bad_alloc();

    // One read for the whole file. The byte to spare shows a file that has
    // grown since, and one that reports no size (as in /proc) is read on to
    // its end all the same.
    QByteArray bytes(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
    PrepareTextBuffer(bytes.data(), static_cast<std::size_t>(bytes.size()));
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > most) throw std::bad_alloc();
            bytes.resize(
                std::min<qsizetype>(std::max<qsizetype>(used * 2, qsizetype{1} << 16), most + 1));
        }
        const ssize_t count =
            ::read(fd.Get(), bytes.data() + used, static_cast<std::size_t>(bytes.size() - used));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) FailOpen(path, errno);
        if (count == 0) break;
        used += count;
    }
    if (used > most) throw std::bad_alloc();
    bytes.truncate(used);
    return bytes;
}

}  // namespace wordtrie
