// Saving a word list file: a new file beside the old one, written whole and
// renamed over it, or where the folder takes no new file, the file written in
// place (SaveInPlace). Why not with QSaveFile: QSaveFile names its files by
// whole paths, so beside a file whose path is near the system's limit the
// longer temporary name may not fit; it does not sync the folder after the
// rename, so the new name may be lost in a power cut; it does not keep the
// owner and group; and where the folder takes no new file, its fallback
// overwrites the file without first making sure the whole text fits.
#include "WordListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <utility>

#include "FileStamp.h"
#include "FileSystem.h"
#include "LinesText.h"
#include "SaveInPlace.h"
#include "TemporaryFile.h"

namespace wordtrie {

using namespace wordlistfile;

namespace {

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
