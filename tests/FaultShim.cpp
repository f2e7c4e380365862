// Preloaded into a save child: fails one chosen call on files under one
// folder, so a test can see what each failed step of a save leaves behind.
//
//   WORDTRIE_FAULT_DIR    the folder, as the child names it (absolute)
//   WORDTRIE_FAULT_CALL   write, pwrite, fsync (also fdatasync), rename,
//                         openat (every open), linkat or fallocate
//   WORDTRIE_FAULT_NTH    which call of that kind fails, counting from 1
//   WORDTRIE_FAULT_ERRNO  the error it fails with
//   WORDTRIE_FAULT_ONWARD 1: that call and every later one of its kind fail
//   WORDTRIE_FAULT_REFUSE create: every new file there is refused (EACCES),
//                         rename: every rename there is refused (EPERM), as a
//                         folder the saver may not write would; not counted
//   WORDTRIE_FAULT_LOG    a file that gets "KIND N" for each call failed
//
// A call is under the folder when it names a path there or a descriptor
// opened there (dup'ed descriptors too).
// Plain names: with 64-bit offsets asked for, the headers would rename them.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

enum TKind { kWrite, kPwrite, kFsync, kRename, kOpen, kLink, kFallocate, kNone };
const char* const kKindNames[] = {"write",  "pwrite", "fsync",    "rename",
                                  "openat", "linkat", "fallocate"};

constexpr int kMaxFd = 4096;
std::atomic<bool> tracked[kMaxFd];
std::atomic<long> calls[kNone];

struct TConfig {
    bool read = false;
    char folder[4096] = {};
    size_t folderLength = 0;
    TKind kind = kNone;
    long nth = 0;
    int error = EIO;
    bool onward = false;
    bool refuseCreate = false;
    bool refuseRename = false;
    const char* log = nullptr;
};
TConfig config;

template <typename T>
T Real(const char* name) {
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

const TConfig& Config() {
    if (config.read) return config;
    if (const char* folder = getenv("WORDTRIE_FAULT_DIR")) {
        strncpy(config.folder, folder, sizeof config.folder - 1);
        config.folderLength = strlen(config.folder);
        while (config.folderLength > 1 && config.folder[config.folderLength - 1] == '/')
            config.folder[--config.folderLength] = '\0';
    }
    if (const char* kind = getenv("WORDTRIE_FAULT_CALL"))
        for (int k = 0; k < kNone; ++k)
            if (strcmp(kind, kKindNames[k]) == 0) config.kind = static_cast<TKind>(k);
    if (const char* nth = getenv("WORDTRIE_FAULT_NTH")) config.nth = atol(nth);
    if (const char* error = getenv("WORDTRIE_FAULT_ERRNO")) config.error = atoi(error);
    if (const char* onward = getenv("WORDTRIE_FAULT_ONWARD")) config.onward = *onward == '1';
    if (const char* refuse = getenv("WORDTRIE_FAULT_REFUSE")) {
        config.refuseCreate = strcmp(refuse, "create") == 0;
        config.refuseRename = strcmp(refuse, "rename") == 0;
    }
    config.log = getenv("WORDTRIE_FAULT_LOG");
    config.read = true;
    return config;
}

bool IsTracked(int fd) {
    return fd >= 0 && fd < kMaxFd && tracked[fd].load();
}

void Track(int fd, bool on) {
    if (fd >= 0 && fd < kMaxFd) tracked[fd].store(on);
}

// Whether `path`, taken relative to `dirfd`, lies in the folder (or is it).
bool IsUnder(int dirfd, const char* path) {
    const TConfig& c = Config();
    if (c.folderLength == 0 || !path) return false;
    if (path[0] != '/') {
        if (dirfd != AT_FDCWD) return IsTracked(dirfd);
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return false;
        const size_t length = strlen(cwd);
        return strncmp(cwd, c.folder, c.folderLength) == 0 &&
               (length == c.folderLength || cwd[c.folderLength] == '/');
    }
    return strncmp(path, c.folder, c.folderLength) == 0 &&
           (path[c.folderLength] == '\0' || path[c.folderLength] == '/');
}

void Log(TKind kind, long n) {
    const char* log = Config().log;
    if (!log) return;
    static const auto open_ = Real<int (*)(const char*, int, ...)>("open");
    static const auto write_ = Real<ssize_t (*)(int, const void*, size_t)>("write");
    static const auto close_ = Real<int (*)(int)>("close");
    const int fd = open_(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    char line[64];
    const int length = snprintf(line, sizeof line, "%s %ld\n", kKindNames[kind], n);
    if (write_(fd, line, static_cast<size_t>(length)) < 0) {
        // The test then sees no failure and stops its count: it fails.
    }
    close_(fd);
}

// Counts a call under the folder; true when it is the one to fail, with
// errno set.
bool Fails(TKind kind) {
    const TConfig& c = Config();
    if (c.kind != kind) return false;
    const long n = ++calls[kind];
    if (n != c.nth && !(c.onward && n > c.nth)) return false;
    Log(kind, n);
    errno = c.error;
    return true;
}

bool Creates(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t ModeOf(int flags, va_list args) {
    return Creates(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int Opened(int dirfd, const char* path, int fd) {
    if (fd >= 0) Track(fd, IsUnder(dirfd, path));
    return fd;
}

// True when this open is to fail, with errno set.
bool Refused(int dirfd, const char* path, int flags) {
    if (!IsUnder(dirfd, path)) return false;
    if (Config().refuseCreate && Creates(flags)) {
        errno = EACCES;
        return true;
    }
    return Fails(kOpen);
}

bool RenameRefused(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    if (!IsUnder(olddirfd, oldpath) && !IsUnder(newdirfd, newpath)) return false;
    if (Config().refuseRename) {
        errno = EPERM;
        return true;
    }
    return Fails(kRename);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Real<int (*)(const char*, int, ...)>("open");
    if (Refused(AT_FDCWD, path, flags)) return -1;
    return Opened(AT_FDCWD, path, real(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Real<int (*)(const char*, int, ...)>("open64");
    if (Refused(AT_FDCWD, path, flags)) return -1;
    return Opened(AT_FDCWD, path, real(path, flags, mode));
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
    if (Refused(dirfd, path, flags)) return -1;
    return Opened(dirfd, path, real(dirfd, path, flags, mode));
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Real<int (*)(int, const char*, int, ...)>("openat64");
    if (Refused(dirfd, path, flags)) return -1;
    return Opened(dirfd, path, real(dirfd, path, flags, mode));
}

int close(int fd) {
    static const auto real = Real<int (*)(int)>("close");
    Track(fd, false);
    return real(fd);
}

int closedir(DIR* dir) {
    static const auto real = Real<int (*)(DIR*)>("closedir");
    Track(dirfd(dir), false);
    return real(dir);
}

int fcntl(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    static const auto real = Real<int (*)(int, int, ...)>("fcntl");
    const int result = real(fd, cmd, arg);
    if ((cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && result >= 0) Track(result, IsTracked(fd));
    return result;
}

int fcntl64(int fd, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    static const auto real = Real<int (*)(int, int, ...)>("fcntl64");
    const int result = real(fd, cmd, arg);
    if ((cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && result >= 0) Track(result, IsTracked(fd));
    return result;
}

int dup(int fd) noexcept {
    static const auto real = Real<int (*)(int)>("dup");
    const int result = real(fd);
    if (result >= 0) Track(result, IsTracked(fd));
    return result;
}

ssize_t write(int fd, const void* bytes, size_t size) {
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    if (IsTracked(fd) && Fails(kWrite)) return -1;
    return real(fd, bytes, size);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) {
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (IsTracked(fd) && Fails(kPwrite)) return -1;
    return real(fd, bytes, size, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off64_t at) {
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (IsTracked(fd) && Fails(kPwrite)) return -1;
    return real(fd, bytes, size, at);
}

int fsync(int fd) {
    static const auto real = Real<int (*)(int)>("fsync");
    if (IsTracked(fd) && Fails(kFsync)) return -1;
    return real(fd);
}

int fdatasync(int fd) {
    static const auto real = Real<int (*)(int)>("fdatasync");
    if (IsTracked(fd) && Fails(kFsync)) return -1;
    return real(fd);
}

int fallocate(int fd, int mode, off_t at, off_t length) {
    static const auto real = Real<int (*)(int, int, off_t, off_t)>("fallocate");
    if (IsTracked(fd) && Fails(kFallocate)) return -1;
    return real(fd, mode, at, length);
}

int fallocate64(int fd, int mode, off64_t at, off64_t length) {
    static const auto real = Real<int (*)(int, int, off64_t, off64_t)>("fallocate64");
    if (IsTracked(fd) && Fails(kFallocate)) return -1;
    return real(fd, mode, at, length);
}

int rename(const char* from, const char* to) noexcept {
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    if (RenameRefused(AT_FDCWD, from, AT_FDCWD, to)) return -1;
    return real(from, to);
}

int renameat(int fromdir, const char* from, int todir, const char* to) noexcept {
    static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    if (RenameRefused(fromdir, from, todir, to)) return -1;
    return real(fromdir, from, todir, to);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) noexcept {
    static const auto real =
        Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (RenameRefused(fromdir, from, todir, to)) return -1;
    return real(fromdir, from, todir, to, flags);
}

int linkat(int fromdir, const char* from, int todir, const char* to, int flags) noexcept {
    static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    // The link of an unnamed file names it by /proc/self/fd or by its
    // descriptor alone: the folder it goes to tells.
    if ((IsUnder(fromdir, from) || IsUnder(todir, to)) && Fails(kLink)) return -1;
    return real(fromdir, from, todir, to, flags);
}

}  // extern "C"
