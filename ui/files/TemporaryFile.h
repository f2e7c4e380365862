#pragma once

// A save writes a new file and puts it in place of the old one only once all
// is written. Where the file system has them it is an unnamed file, which a
// kill leaves nowhere; it gets a name only when complete, just before the
// rename. Elsewhere it is named ".wordtrie-<random>.tmp" from the start. A
// save holds a lock on its temporary file until the rename: a temporary
// whose lock is free belongs to a save that died, and the next save into
// that folder removes it. For the files of this room alone.

#include <sys/types.h>

#include <QByteArray>

#include "FileSystem.h"
#include "WordListFile.h"

namespace wordtrie::wordlistfile {

// Removes the temporary files of saves that died in `folder`. One whose
// lock another save holds is in use and stays.
void RemoveStaleTemporaries(int folder);

// The file a save writes before it takes the target's place.
class TTemporary {
public:
    // A new file in `folder`, unnamed where the file system has such files
    // and `kind` allows them; IsOpen() false and errno when none can be made.
    TTemporary(int folder, mode_t mode, TTemporaryKind kind);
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
    bool Link();
    // Renames the file in place of `target`; errno when it fails, and the
    // temporary is removed.
    bool Replace(const QByteArray& target);

private:
    // Removes a named file while the lock still guards it; keeps errno.
    void Discard();
    // The lock is held on a second descriptor of the same open file, so that
    // closing the first to learn of a failed write-back keeps it.
    bool Lock();

    int folder_;
    TFd file_;
    TFd lock_;
    QByteArray name_;
};

}  // namespace wordtrie::wordlistfile
