// Why a save is written here and not with QSaveFile: QSaveFile names its
// files by whole paths, so beside a file whose path is near the system's
// limit the longer temporary name may not fit; it does not sync the folder
// after the rename, so the new name may be lost in a power cut; it does not
// keep the owner and group; and where the folder takes no new file, its
// fallback overwrites the file without first making sure the whole text fits.
#include "WordListFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "TProgress.h"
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

TFileStamp StampFrom(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// The stamp of an open file into `stamp`, if wanted and to be had.
void Stamp(int fd, TFileStamp* stamp) {
    struct stat st;
    if (stamp && ::fstat(fd, &st) == 0) *stamp = StampFrom(st);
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
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Some file systems report a failed write-back only here.
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// A name in a folder held open. A save works relative to the folder, so a
// file that can be opened can be saved however long its path: the
// temporary name beside it never adds to a path.
struct TPlace {
    TFd folder;
    QByteArray name;
    int error = 0;  // why the folder could not be had
};

// The place of `name`, taken relative to the folder `base` (or to the
// working folder with AT_FDCWD).
TPlace PlaceOf(int base, const QByteArray& name) {
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".") : name.left(slash + 1);
    QByteArray last = name.mid(slash + 1);
    if (last.isEmpty()) last = ".";  // a path ending in a slash names a folder
    TPlace place{TFd(::openat(base, folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)), {}};
    place.error = errno;
    place.name = std::move(last);
    return place;
}

// The place a save writes: the path itself, or for a symbolic link the file
// at the end of its chain, so that the link stays a link.
TPlace FinalTarget(const QString& path) {
    TPlace place = PlaceOf(AT_FDCWD, QFile::encodeName(path));
    for (int links = 0;; ++links) {
        if (!place.folder.IsOpen()) FailCreate(path, place.error);
        struct stat st;
        if (::fstatat(place.folder.Get(), place.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode))
            return place;
        if (links == 40) FailCreate(path, ELOOP);
        QByteArray target(4096, Qt::Uninitialized);
        ssize_t length;
        while ((length = ::readlinkat(place.folder.Get(), place.name.constData(), target.data(),
                                      static_cast<std::size_t>(target.size()))) == target.size())
            target.resize(target.size() * 2);
        if (length < 0) FailCreate(path, errno);
        target.truncate(length);
        place = PlaceOf(target.startsWith('/') ? AT_FDCWD : place.folder.Get(), target);
    }
}

// --- Temporary files ---------------------------------------------------------
//
// A save writes a new file and puts it in place of the old one only once all
// is written. Where the file system has them it is an unnamed file, which a
// kill leaves nowhere; it gets a name only when complete, just before the
// rename. Elsewhere it is named ".wordtrie-<random>.tmp" from the start. A
// save holds a lock on its temporary file until the rename: a temporary
// whose lock is free belongs to a save that died, and the next save into
// that folder removes it.

QByteArray FreshTemporaryName() {
    return ".wordtrie-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
}

bool IsTemporaryName(const char* name) {
    constexpr std::string_view kPrefix = ".wordtrie-", kSuffix = ".tmp";
    const std::string_view view(name);
    if (view.size() <= kPrefix.size() + kSuffix.size() || !view.starts_with(kPrefix) ||
        !view.ends_with(kSuffix))
        return false;
    const std::string_view middle =
        view.substr(kPrefix.size(), view.size() - kPrefix.size() - kSuffix.size());
    return middle.size() <= 13 && std::all_of(middle.begin(), middle.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
           });
}

// Removes the temporary files of saves that died in `folder`. One whose
// lock another save holds is in use and stays.
void RemoveStaleTemporaries(int folder) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;  // a folder the user may not list keeps them
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        const TFd file(::openat(folder, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat held, named;
        if (!file.IsOpen() || ::fstat(file.Get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file that was locked, not a new one of the same name.
        if (::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

// The file a save writes before it takes the target's place.
class TTemporary {
public:
    // A new file in `folder`, unnamed where the file system has such files
    // and `kind` allows them; IsOpen() false and errno when none can be made.
    TTemporary(int folder, mode_t mode, TTemporaryKind kind) : folder_(folder) {
        if (kind == TTemporaryKind::UnnamedWherePossible) {
            // Unsupported (EOPNOTSUPP, EISDIR, EINVAL) or refused: the named
            // file is tried next and gives the reason of a refusal.
            file_ = TFd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (file_.IsOpen() && Lock()) return;
            file_ = TFd();
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray name = FreshTemporaryName();
            file_ = TFd(::openat(folder, name.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
            if (!file_.IsOpen()) {
                if (errno == EEXIST) continue;
                return;
            }
            name_ = std::move(name);
            if (!Lock()) {
                Discard();
                return;
            }
            // A save removing stale files may have taken it before the lock.
            struct stat st;
            if (::fstat(file_.Get(), &st) == 0 && st.st_nlink > 0) return;
            Discard();
        }
        errno = EEXIST;
    }
    // A temporary not put in place goes: a named one is removed, an unnamed
    // one is gone with its last descriptor.
    ~TTemporary() { Discard(); }
    TTemporary(const TTemporary&) = delete;
    TTemporary& operator=(const TTemporary&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    int Get() const { return file_.Get(); }
    // Closes the file for writing; the lock stays until this object goes.
    bool Close() { return file_.Close(); }
    bool IsNamed() const { return !name_.isEmpty(); }

    // Gives an unnamed file, written and closed, a name of its own in the
    // folder; false when the system does not allow it.
    bool Link() {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(lock_.Get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray name = FreshTemporaryName();
            // The link through /proc needs no privilege; the empty path needs
            // CAP_DAC_READ_SEARCH, but no /proc.
            if (::linkat(AT_FDCWD, self.constData(), folder_, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0 ||
                (errno != EEXIST &&
                 ::linkat(lock_.Get(), "", folder_, name.constData(), AT_EMPTY_PATH) == 0)) {
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }
    // Renames the file in place of `target`; errno when it fails, and the
    // temporary is removed.
    bool Replace(const QByteArray& target) {
        if (::renameat(folder_, name_.constData(), folder_, target.constData()) == 0) {
            name_.clear();
            return true;
        }
        Discard();
        return false;
    }

private:
    // Removes a named file while the lock still guards it; keeps errno.
    void Discard() {
        const int error = errno;
        if (!name_.isEmpty()) ::unlinkat(folder_, name_.constData(), 0);
        name_.clear();
        file_ = TFd();
        lock_ = TFd();
        errno = error;
    }

    // The lock is held on a second descriptor of the same open file, so that
    // closing the first to learn of a failed write-back keeps it.
    bool Lock() {
        lock_ = TFd(::fcntl(file_.Get(), F_DUPFD_CLOEXEC, 0));
        if (!lock_.IsOpen()) return false;
        // A file system without locks: other saves cannot tell this file is
        // in use, but they cannot take a lock to remove it either.
        int locked;
        while ((locked = ::flock(lock_.Get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        return locked == 0 || errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
    }

    int folder_;
    TFd file_;
    TFd lock_;
    QByteArray name_;
};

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
    explicit TLinesText(const TStrings& lines) : lines_(lines) {
        for (std::size_t i = 0, count = lines.Count(); i < count; ++i)
            size_ += lines.Get(i).size() + 2;
        piece_.reserve(std::min(size_, kPiece + 64));
    }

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

bool WriteAll(int fd, const TLinesText& text, const TWriteProgress& progress) {
    std::size_t done = 0;
    return text.Pieces([&](std::string_view piece) {
        for (std::size_t at = 0; at < piece.size();) {
            progress.Written(done);
            const ssize_t written =
                ::pwrite(fd, piece.data() + at, piece.size() - at, static_cast<off_t>(done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            at += static_cast<std::size_t>(written);
            done += static_cast<std::size_t>(written);
        }
        return true;
    });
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

// --- Writing in place ----------------------------------------------------------
//
// For a writable file in a folder that takes no new file. There is no second
// file to fall back on, so the old text is read into memory first, the room
// for the new one is taken before anything is overwritten, and a failure
// part way writes the old text back: the file ends with its old text or the
// new one, never with part of each.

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

bool MayWriteInPlace(int error) {
    return error == EACCES || error == EPERM;
}

// After the rename the folder is synced, so that a power cut cannot lose the
// new name. A file system that cannot sync a folder (EINVAL) has nothing to
// lose; a folder the user may not read cannot be opened for it. The file
// holds the new text by then, so a failed sync is not a failed save.
void SyncFolder(int folder) {
    const TFd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listed.IsOpen() && ::fsync(listed.Get()) != 0 && errno != EINVAL)
        throw TSaveUnconfirmed(SystemError(errno));
}

}  // namespace

TSaveUnconfirmed::TSaveUnconfirmed(const QString& reason)
    : TFileError(QStringLiteral("Файл сохранён, но система не подтвердила запись на диск: %1")
                     .arg(Described(reason))) {}

std::optional<TFileStamp> StampOf(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return StampFrom(st);
}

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

void WriteWordListFile(const QString& path, const TStrings& lines, TTemporaryKind kind,
                       TProgress* progress, TFileStamp* written) {
    const TPlace target = FinalTarget(path);
    const int folder = target.folder.Get();
    const char* name = target.name.constData();
    struct stat old;
    const bool exists = ::fstatat(folder, name, &old, 0) == 0;
    if (!exists && errno != ENOENT) FailCreate(path, errno);
    if (exists) {
        RefuseIfNotRegular("Cannot create", path, old);
        // Replacing a file the user may not write would be a way around its
        // permissions; this also names a read-only file system.
        if (::faccessat(folder, name, W_OK, AT_EACCESS) != 0) FailCreate(path, errno);
    }
    const TLinesText text(lines);
    const TWriteProgress progressOf(progress, text.Size());
    RemoveStaleTemporaries(folder);

    for (;;) {
        TTemporary temp(folder, exists ? 0600 : 0666, kind);
        if (!temp.IsOpen()) {
            const int error = errno;
            if (exists && MayWriteInPlace(error))
                return WriteInPlace(path, target, text, progressOf, written);
            FailCreate(path, error);
        }
        if (exists) TakeOwnerAndMode(temp.Get(), old);
        if (!WriteAll(temp.Get(), text, progressOf) || ::fsync(temp.Get()) != 0) StreamWriteError();
        // The file keeps its inode and times through the link and the rename.
        Stamp(temp.Get(), written);
        if (!temp.Close()) StreamWriteError();
        // An unnamed file the system will not link (no /proc, say): once
        // more with a named one.
        if (!temp.IsNamed() && !temp.Link()) {
            kind = TTemporaryKind::Named;
            continue;
        }
        if (!temp.Replace(target.name)) {
            const int error = errno;
            // A sticky folder lets only the owner replace a file.
            if (exists && MayWriteInPlace(error))
                return WriteInPlace(path, target, text, progressOf, written);
            FailCreate(path, error);
        }
        return SyncFolder(folder);
    }
}

}  // namespace wordtrie
