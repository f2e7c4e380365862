#pragma once

#include <QString>

#include "WordDocument.h"

namespace wordtrie {

// What a screen reader says after a command went through, in brief: the
// word or the number of words it changed, and how many are left.
QString SpokenText(const TOutcome& outcome);

}  // namespace wordtrie
