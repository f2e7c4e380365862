#include "WordListFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#include "TStrings.h"

namespace wordtrie {

namespace {

// The system's description, without trailing blanks or full stops.
QString Described(QString description) {
    while (!description.isEmpty() &&
           (description.back() == QLatin1Char('.') || description.back().isSpace()))
        description.chop(1);
    return description;
}

QString FullPath(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

[[noreturn]] void Fail(const char* what, const QString& path, const QString& description) {
    throw TFileError(QStringLiteral("%1 file \"%2\". %3")
                         .arg(QLatin1String(what), FullPath(path), Described(description)));
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QByteArray ReadWordListFile(const QString& path) {
    QFile file(path);
    if (QFileInfo(path).isDir()) Fail("Cannot open", path, SystemError(EISDIR));
    if (!file.open(QIODevice::ReadOnly)) Fail("Cannot open", path, file.errorString());
    if (file.size() > kMaxWordListBytes)
        throw TFileError(QStringLiteral("Text exceeds memo capacity"));
    // Read to the end rather than trusting size(): some files report none.
    QByteArray bytes;
    for (;;) {
        const QByteArray chunk = file.read(qint64{1} << 20);
        if (chunk.isEmpty()) break;
        if (bytes.size() + chunk.size() > kMaxWordListBytes)
            throw TFileError(QStringLiteral("Text exceeds memo capacity"));
        bytes += chunk;
    }
    if (file.error() != QFileDevice::NoError) Fail("Cannot open", path, file.errorString());
    return bytes;
}

void WriteWordListFile(const QString& path, const TStrings& lines) {
    if (QFileInfo(path).isDir()) Fail("Cannot create", path, SystemError(EISDIR));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) Fail("Cannot create", path, file.errorString());
    const std::string text = JoinLines(lines);
    // A full disk can give a short count with no error set, and commit()
    // would then still replace the old file: check every count.
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const qint64 chunk = static_cast<qint64>(std::min<std::size_t>(left, std::size_t{1} << 20));
        const qint64 written = file.write(p, chunk);
        if (written != chunk) {
            file.cancelWriting();
            throw TFileError(QStringLiteral("Stream write error"));
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    if (!file.flush() || !file.commit()) throw TFileError(QStringLiteral("Stream write error"));
}

}  // namespace wordtrie
