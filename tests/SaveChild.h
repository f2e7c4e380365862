#pragma once
// The big word lists that save_child writes and FileSafetyTest checks for.

#include <QByteArray>
#include <string>

#include "TStrings.h"

// 400,000 words of 5 to 7 letters, about 3 MB saved; `variant` 0 and 1 differ
// in every line.
inline wordtrie::TStringList SaveChildLines(int variant) {
    wordtrie::TStringList lines;
    std::string word;
    for (int i = 0; i < 400000; ++i) {
        word.assign(1, static_cast<char>('a' + variant));
        for (int n = i;; n /= 26) {
            word += static_cast<char>('a' + n % 26);
            if (n < 26) break;
        }
        word += "zz";
        lines.Add(word);
    }
    return lines;
}

inline QByteArray SaveChildText(int variant) {
    return QByteArray::fromStdString(wordtrie::JoinLines(SaveChildLines(variant)));
}
