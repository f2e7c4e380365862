#pragma once

#include <QString>
#include <string_view>

namespace wordtrie {

// A skipped line of a word list as the user can read it, whatever its bytes:
// UTF-8 when it is, Windows-1251 (the code page of Russian word lists)
// otherwise; control and invisible format characters as escapes; long lines
// shortened.
QString Readable(std::string_view bytes);

}  // namespace wordtrie
