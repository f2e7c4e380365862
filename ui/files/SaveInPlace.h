#pragma once

// For a writable file in a folder that takes no new file. There is no second
// file to fall back on, so the old text is read into memory first, the room
// for the new one is taken before anything is overwritten, and a failure
// part way writes the old text back: the file ends with its old text or the
// new one, never with part of each. For the files of this room alone.

#include <QString>
#include <cerrno>

#include "FileSystem.h"
#include "LinesText.h"
#include "WordListFile.h"

namespace wordtrie::wordlistfile {

// Whether a save that could not make or rename its temporary file, for
// `error`, may write the file in place instead.
inline bool MayWriteInPlace(int error) {
    return error == EACCES || error == EPERM;
}

// Overwrites the file at `target` with `text`, as WriteWordListFile says.
void WriteInPlace(const QString& path, const TPlace& target, const TLinesText& text,
                  const TWriteProgress& progress, TFileStamp* written);

}  // namespace wordtrie::wordlistfile
