#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace wordtrie {

class TProgress;
class TStrings;

// A file's bytes as text for the word store.
inline std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// A file error, with the text the error box shows.
class TFileError : public std::runtime_error {
public:
    explicit TFileError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// A save that put the new text in place, but whose folder's sync failed
// after the rename: the file holds the new text, yet the system did not
// confirm that it is on the disk. `reason` is the system's description.
class TSaveUnconfirmed : public TFileError {
public:
    explicit TSaveUnconfirmed(const QString& reason);
};

// An in-place save keeps the old text in memory while it overwrites it: a
// bigger file is not overwritten so.
inline constexpr qint64 kMaxKeptTextBytes = qint64{64} << 20;

// What tells one state of a file from another: another program that writes
// it, or puts another file in its place, changes one of these.
struct TFileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const TFileStamp&) const = default;
};
// The stamp of the file at `path` (a link followed) now; nothing when there
// is no such file or it cannot be looked at.
std::optional<TFileStamp> StampOf(const QString& path);

// The whole file, which must be a regular file (or a link to one): anything
// else is refused before it is opened, so a FIFO never blocks. A file of more
// than `maxBytes` is not read: std::bad_alloc. `stamp`, if given, gets the
// file's stamp as it was when reading began. Throws TFileError: "Cannot open
// file ...".
QByteArray ReadWordListFile(const QString& path, std::uint64_t maxBytes = UINT64_MAX,
                            TFileStamp* stamp = nullptr);
// How a save makes the file it writes before it replaces the target.
enum class TTemporaryKind {
    UnnamedWherePossible,  // nothing to leave behind if the program is killed
    Named,                 // what file systems without unnamed files get
};

// Writes every line followed by CR LF. A symbolic link stays and the file it
// leads to is written. An existing target must be a regular file the user
// may write. The text goes to a new file in the same folder that replaces the
// old one only once all is written, with the old one's permission bits and,
// where permitted, its owner and group; a failure, or a kill, leaves the old
// file as it was. Named temporary files that saves killed before left in
// that folder are removed. Where the folder takes no new file, the file is
// written in place: only when the file system has room for what the new
// text adds to the old, and the old text, at most kMaxKeptTextBytes, can be
// read and kept in memory, which a failure writes back. Reports the bytes
// written to `progress`, if given, the sync to disk taking the last fifth. Throws
// TSaveUnconfirmed when the text is in place but the folder's sync failed;
// otherwise TFileError: "Cannot create file ..." or "Stream write error",
// after which the file holds its old text; or, when not even the old text
// could be written back in place, "Cannot restore file ...". `written`, if
// given, gets the stamp of the file as the save left it, also when it throws
// TSaveUnconfirmed.
void WriteWordListFile(const QString& path, const TStrings& lines,
                       TTemporaryKind kind = TTemporaryKind::UnnamedWherePossible,
                       TProgress* progress = nullptr, TFileStamp* written = nullptr);

}  // namespace wordtrie
