/*
 * Keeps the files last chosen in the file dialogs in the user's native settings, newest first, and
 * derives from them a dialog's start folder, history and sidebar place. RememberChosen writes the
 * list. The other functions only read it and skip folders that no longer exist.
 */
#include "DialogMemory.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace wordtrie {

namespace {

const QString kFilesKey = QStringLiteral("FileDialogs/RecentFiles");
// At most ten files are kept; the oldest drops off the end.
constexpr int kKept = 10;

QSettings Settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("wordtrie"),
                     QStringLiteral("wordtrie"));
}

}  // namespace

QStringList RememberedFiles() {
    return Settings().value(kFilesKey).toStringList();
}

QString RememberedFolder() {
    for (const QString& file : RememberedFiles()) {
        const QString folder = QFileInfo(file).absolutePath();
        if (QFileInfo(folder).isDir()) return folder;
    }
    return {};
}

void RememberChosen(const QString& path) {
    QStringList files = RememberedFiles();
    // Cleaned and absolute, two spellings of one file match in removeAll, so the file is kept
    // once: "a/../b.txt" opened from /home becomes /home/b.txt.
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    files.removeAll(file);
    files.prepend(file);
    while (files.size() > kKept) files.removeLast();
    QSettings settings = Settings();
    settings.setValue(kFilesKey, files);
    // A settings file that cannot be written costs only the memory.
    settings.sync();
}

void ShowRemembered(QFileDialog& dialog) {
    QStringList folders;
    for (const QString& file : RememberedFiles()) {
        const QString folder = QFileInfo(file).absolutePath();
        // Several files in one folder give it one history entry, placed by its newest file.
        if (!folders.contains(folder) && QFileInfo(folder).isDir()) folders << folder;
    }
    if (folders.isEmpty()) return;
    dialog.setHistory(folders);
    QList<QUrl> places = dialog.sidebarUrls();
    const QUrl newest = QUrl::fromLocalFile(folders.first());
    // Adding the folder only when absent keeps the sidebar from growing a duplicate on every
    // dialog.
    if (!places.contains(newest)) places << newest;
    dialog.setSidebarUrls(places);
}

}  // namespace wordtrie
