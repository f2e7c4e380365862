#pragma once

// A file's stamp from what the system says of it. For the files of this room
// alone; StampOf in WordListFile.h is the one for the rest of the program.

#include <sys/stat.h>

#include "WordListFile.h"

namespace wordtrie::wordlistfile {

TFileStamp StampFrom(const struct stat& st);
// The stamp of an open file into `stamp`, if wanted and to be had.
void Stamp(int fd, TFileStamp* stamp);

}  // namespace wordtrie::wordlistfile
