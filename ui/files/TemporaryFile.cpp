#include "TemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

namespace wordtrie::wordlistfile {

namespace {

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

}  // namespace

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

TTemporary::TTemporary(int folder, mode_t mode, TTemporaryKind kind) : folder_(folder) {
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

bool TTemporary::Link() {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(lock_.Get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = FreshTemporaryName();
        // The link through /proc needs no privilege; the empty path needs
        // CAP_DAC_READ_SEARCH, but no /proc.
        if (::linkat(AT_FDCWD, self.constData(), folder_, name.constData(), AT_SYMLINK_FOLLOW) ==
                0 ||
            (errno != EEXIST &&
             ::linkat(lock_.Get(), "", folder_, name.constData(), AT_EMPTY_PATH) == 0)) {
            name_ = std::move(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool TTemporary::Replace(const QByteArray& target) {
    if (::renameat(folder_, name_.constData(), folder_, target.constData()) == 0) {
        name_.clear();
        return true;
    }
    Discard();
    return false;
}

void TTemporary::Discard() {
    const int error = errno;
    if (!name_.isEmpty()) ::unlinkat(folder_, name_.constData(), 0);
    name_.clear();
    file_ = TFd();
    lock_ = TFd();
    errno = error;
}

bool TTemporary::Lock() {
    lock_ = TFd(::fcntl(file_.Get(), F_DUPFD_CLOEXEC, 0));
    if (!lock_.IsOpen()) return false;
    // A file system without locks: other saves cannot tell this file is
    // in use, but they cannot take a lock to remove it either.
    int locked;
    while ((locked = ::flock(lock_.Get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    return locked == 0 || errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
}

}  // namespace wordtrie::wordlistfile
