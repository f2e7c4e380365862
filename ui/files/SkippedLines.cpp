#include "SkippedLines.h"

#include <QByteArray>
#include <QStringDecoder>
#include <algorithm>

namespace wordtrie {

namespace {

// The upper half of Windows-1251, the code page of Russian word lists.
QString FromWindows1251(const QByteArray& bytes) {
    static constexpr char16_t kHigh[128] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
        0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
        0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
        0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
        0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80)
            text += QChar(b);
        else if (b < 0xC0)
            text += QChar(kHigh[b - 0x80]);
        else
            text += QChar(static_cast<char16_t>(0x0410 + (b - 0xC0)));  // А..я in order
    }
    return text;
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
