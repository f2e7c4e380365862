#include "WordListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "TStrings.h"

namespace wordtrie {

namespace {

// The system's description, without trailing blanks or full stops.
QString Described(QString description) {
    while (!description.isEmpty() &&
           (description.back() == QLatin1Char('.') || description.back().isSpace()))
        description.chop(1);
    return description;
}

QString FullPath(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

[[noreturn]] void Fail(const char* what, const QString& path, const QString& description) {
    throw TFileError(QStringLiteral("%1 file \"%2\". %3")
                         .arg(QLatin1String(what), FullPath(path), Described(description)));
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void FailOpen(const QString& path, int error) {
    Fail("Cannot open", path, SystemError(error));
}

[[noreturn]] void FailCreate(const QString& path, int error) {
    Fail("Cannot create", path, SystemError(error));
}

[[noreturn]] void TooLarge() {
    throw TFileError(QStringLiteral("Text exceeds memo capacity"));
}

[[noreturn]] void StreamWriteError() {
    throw TFileError(QStringLiteral("Stream write error"));
}

// Only regular files are word lists: a FIFO would wait for a writer, a
// device may never end, and a save must not replace either with a file.
void RefuseIfNotRegular(const char* what, const QString& path, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) Fail(what, path, SystemError(EISDIR));
    if (!S_ISREG(st.st_mode)) Fail(what, path, QStringLiteral("Not a regular file"));
}

class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Some file systems report a failed write-back only here.
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// Removes a temporary file unless it has been renamed into place.
class TRemoveUnlessKept {
public:
    explicit TRemoveUnlessKept(QByteArray name) : name_(std::move(name)) {}
    ~TRemoveUnlessKept() { Remove(); }
    TRemoveUnlessKept(const TRemoveUnlessKept&) = delete;
    TRemoveUnlessKept& operator=(const TRemoveUnlessKept&) = delete;

    void Remove() {
        if (!name_.isEmpty()) ::unlink(name_.constData());
        name_.clear();
    }
    void Keep() { name_.clear(); }

private:
    QByteArray name_;
};

// The name a save writes: the path itself, or for a symbolic link the file
// at the end of its chain, so that the link stays a link.
QByteArray FinalTarget(const QString& path) {
    QByteArray name = QFile::encodeName(path);
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
        if (links == 40) FailCreate(path, ELOOP);
        QByteArray target(4096, Qt::Uninitialized);
        ssize_t length;
        while ((length = ::readlink(name.constData(), target.data(), target.size())) ==
               target.size())
            target.resize(target.size() * 2);
        if (length < 0) FailCreate(path, errno);
        target.truncate(length);
        const qsizetype slash = name.lastIndexOf('/');
        name = target.startsWith('/') || slash < 0 ? target : name.left(slash + 1) + target;
    }
}

// A new file with a fresh name in the folder of `target`; -1 and errno when
// none can be made there.
int CreateBeside(const QByteArray& target, mode_t mode, QByteArray& name) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + ".wordtrie-" +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        const int fd =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::string& text) {
    // The whole text in as few calls as the system allows.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The replacing file takes the old one's owner and group where the process
// may set them, then its permission bits (set last: a change of owner clears
// the set-user-ID bit).
void TakeOwnerAndMode(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Not permitted: the file becomes the user's, as a new one would.
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
        // Only the owner may, and the process is the temporary file's owner.
    }
}

// For a writable file in a folder that takes no new file: the old text is
// overwritten as the new one goes in, so start only when all of it fits.
void WriteInPlace(const QString& path, const QByteArray& target, const std::string& text) {
    TFd fd(::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.IsOpen()) FailCreate(path, errno);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) FailCreate(path, errno);
    RefuseIfNotRegular("Cannot create", path, st);
    struct statvfs fs;
    if (::fstatvfs(fd.Get(), &fs) != 0 || fs.f_frsize == 0) StreamWriteError();
    const std::uint64_t blocks = (text.size() + fs.f_frsize - 1) / fs.f_frsize;
    if (static_cast<std::uint64_t>(fs.f_bavail) < blocks) StreamWriteError();
    if (!WriteAll(fd.Get(), text) || ::ftruncate(fd.Get(), static_cast<off_t>(text.size())) != 0 ||
        ::fsync(fd.Get()) != 0 || !fd.Close())
        StreamWriteError();
}

bool MayWriteInPlace(int error) {
    return error == EACCES || error == EPERM;
}

}  // namespace

QByteArray ReadWordListFile(const QString& path) {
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
    if (st.st_size > kMaxWordListBytes) TooLarge();

    // One read for the whole file. The byte to spare shows a file that has
    // grown since, and one that reports no size (as in /proc) is read on to
    // its end all the same.
    QByteArray bytes(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
    PrepareTextBuffer(bytes.data(), static_cast<std::size_t>(bytes.size()));
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > kMaxWordListBytes) TooLarge();
            bytes.resize(std::min<qsizetype>(std::max<qsizetype>(used * 2, qsizetype{1} << 16),
                                             kMaxWordListBytes + 1));
        }
        const ssize_t count =
            ::read(fd.Get(), bytes.data() + used, static_cast<std::size_t>(bytes.size() - used));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) FailOpen(path, errno);
        if (count == 0) break;
        used += count;
    }
    if (used > kMaxWordListBytes) TooLarge();
    bytes.truncate(used);
    return bytes;
}

void WriteWordListFile(const QString& path, const TStrings& lines) {
    const QByteArray target = FinalTarget(path);
    struct stat old;
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT) FailCreate(path, errno);
    if (exists) {
        RefuseIfNotRegular("Cannot create", path, old);
        // Replacing a file the user may not write would be a way around its
        // permissions; this also names a read-only file system.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            FailCreate(path, errno);
    }
    const std::string text = JoinLines(lines);

    // A new file beside the old one replaces it only once all is written, so
    // a failure leaves the old file as it was.
    QByteArray tempName;
    TFd temp(CreateBeside(target, exists ? 0600 : 0666, tempName));
    if (!temp.IsOpen()) {
        const int error = errno;
        if (exists && MayWriteInPlace(error)) return WriteInPlace(path, target, text);
        FailCreate(path, error);
    }
    TRemoveUnlessKept remove(tempName);
    if (exists) TakeOwnerAndMode(temp.Get(), old);
    if (!WriteAll(temp.Get(), text) || ::fsync(temp.Get()) != 0 || !temp.Close())
        StreamWriteError();
    if (::rename(tempName.constData(), target.constData()) != 0) {
        const int error = errno;
        remove.Remove();
        // A sticky folder lets only the owner replace a file.
        if (exists && MayWriteInPlace(error)) return WriteInPlace(path, target, text);
        FailCreate(path, error);
    }
    remove.Keep();
}

}  // namespace wordtrie
