#pragma once
// The big word lists that save_child writes and FileSafetyTest checks for.

#include <QByteArray>
#include <string>

#include "TStrings.h"

// 25,000 words of about 140 letters, 3.6 MB saved: few lines, so that making
// them costs little next to the save even in a sanitizer build. `variant` 0
// and 1 differ in every line. `count` more than 59,500 makes a text over
// 8 MiB, which a save writes in two pieces.
inline wordtrie::TStringList SaveChildLines(int variant, int count = 25000) {
    wordtrie::TStringList lines;
    std::string word;
    for (int i = 0; i < count; ++i) {
        word.assign(1, static_cast<char>('a' + variant));
        for (int n = i;; n /= 26) {
            word += static_cast<char>('a' + n % 26);
            if (n < 26) break;
        }
        word.append(136, 'z');
        lines.Add(word);
    }
    return lines;
}

inline QByteArray SaveChildText(int variant, int count = 25000) {
    return QByteArray::fromStdString(wordtrie::JoinLines(SaveChildLines(variant, count)));
}
