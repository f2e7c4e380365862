#include "SkippedLines.h"

#include <QByteArray>
#include <QStringDecoder>
#include <algorithm>

namespace wordtrie {

namespace {

// Windows-1251, the code page of Russian word lists. Its one undefined byte,
// 0x98, becomes U+0098 and so shows as \x98. A decoder keeps state: one per
// call.
QString FromWindows1251(const QByteArray& bytes) {
    QStringDecoder windows1251("windows-1251", QStringDecoder::Flag::Stateless);
    // A Qt without ICU has no such decoder: Latin-1 still shows every byte.
    if (!windows1251.isValid()) return QString::fromLatin1(bytes);
    return windows1251(bytes);
}

}  // namespace

QString Readable(std::string_view bytes) {
    constexpr qsizetype kMaxShown = 40;
    const QByteArray raw(
        bytes.data(), static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), 4 * kMaxShown)));
    // Where the line was cut, a character cut in two is no error: the
    // stateful decoder keeps its first bytes back.
    const bool cut = static_cast<std::size_t>(raw.size()) < bytes.size();
    QStringDecoder utf8(QStringDecoder::Utf8,
                        cut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    QString text = utf8(raw);
    if (utf8.hasError()) text = FromWindows1251(raw);
    QString out;
    for (QChar ch : text) {
        if (out.size() >= kMaxShown) {
            out += QChar(0x2026);
            break;
        }
        const QChar::Category category = ch.category();
        if (ch.unicode() < 0x100 && (category == QChar::Other_Control))
            out += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
        else if (category == QChar::Other_Control || category == QChar::Other_Format ||
                 ch.unicode() == 0x2028 || ch.unicode() == 0x2029)
            out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    if (out.size() < kMaxShown + 1 && cut) out += QChar(0x2026);
    return out;
}

}  // namespace wordtrie
