/*
 * Configures the Qt application's identity: a name and version, the desktop file name, a window
 * icon that prefers the theme's icon over the bundled PNG sizes, and Qt's translations.
 */
#include "AppSetup.h"

#include <QApplication>

#include "Translations.h"

namespace wordtrie {

QIcon AppIcon() {
    QIcon bundled;
    for (int size : {16, 32, 48, 64, 128, 256})
        bundled.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    // QIcon::fromTheme gives back the bundled set when the current theme has no icon under this
    // name.
    return QIcon::fromTheme(QStringLiteral(WORDTRIE_APP_ID), bundled);
}

void SetUpNames() {
    QCoreApplication::setApplicationName(QStringLiteral("wordtrie"));
    QCoreApplication::setApplicationVersion(QStringLiteral(WORDTRIE_VERSION));
}

void SetUpApplication() {
    SetUpNames();
    // No display name: Qt would append it to every window title.
    QGuiApplication::setDesktopFileName(QStringLiteral(WORDTRIE_APP_ID));
    QApplication::setWindowIcon(AppIcon());
    LoadQtTranslations();
}

}  // namespace wordtrie
