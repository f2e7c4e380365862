#pragma once

// What reading and saving a word list share: descriptors, a name in a folder
// held open, and the texts of their errors. For the files of this room alone.

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <utility>

namespace wordtrie::wordlistfile {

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

// The system's description, without trailing blanks or full stops.
QString Described(QString description);
QString FullPath(const QString& path);
QString SystemError(int error);

// TFileError: "<what> file "<full path>". <description>".
[[noreturn]] void Fail(const char* what, const QString& path, const QString& description);
[[noreturn]] void FailOpen(const QString& path, int error);
[[noreturn]] void FailCreate(const QString& path, int error);
[[noreturn]] void StreamWriteError();

// Only regular files are word lists: a FIFO would wait for a writer, a
// device may never end, and a save must not replace either with a file.
void RefuseIfNotRegular(const char* what, const QString& path, const struct stat& st);

}  // namespace wordtrie::wordlistfile
