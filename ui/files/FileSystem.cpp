/*
 * Builds the texts of file errors and throws them as TFileError: a verb, the absolute path, and
 * the system's description trimmed of trailing dots and spaces.
 */
#include "FileSystem.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "WordListFile.h"

namespace wordtrie {

namespace wordlistfile {

QString Described(QString description) {
    // Example: "Permission denied. " loses its space and then its full stop, giving "Permission
    // denied"; a text of dots alone becomes empty.
    while (!description.isEmpty() &&
           (description.back() == QLatin1Char('.') || description.back().isSpace()))
        description.chop(1);
    return description;
}

QString FullPath(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void Fail(const char* what, const QString& path, const QString& description) {
    throw TFileError(QStringLiteral("%1 file \"%2\". %3")
                         .arg(QLatin1String(what), FullPath(path), Described(description)));
}

void FailOpen(const QString& path, int error) {
    Fail("Cannot open", path, SystemError(error));
}

void FailCreate(const QString& path, int error) {
    Fail("Cannot create", path, SystemError(error));
}

void StreamWriteError() {
    throw TFileError(QStringLiteral("Stream write error"));
}

void RefuseIfNotRegular(const char* what, const QString& path, const struct stat& st) {
    // A folder is refused with the system's own EISDIR text; anything else that is not regular,
    // such as a FIFO, gets a fixed text.
    if (S_ISDIR(st.st_mode)) Fail(what, path, SystemError(EISDIR));
    if (!S_ISREG(st.st_mode)) Fail(what, path, QStringLiteral("Not a regular file"));
}

}  // namespace wordlistfile

// The reason is trimmed by Described before it goes into the message.
TSaveUnconfirmed::TSaveUnconfirmed(const QString& reason)
    : TFileError(QStringLiteral("Файл сохранён, но система не подтвердила запись на диск: %1")
                     .arg(wordlistfile::Described(reason))) {}

}  // namespace wordtrie
