// Shows the window with a few words added through the word field and saves a
// picture of it: `window_screenshot OUT.png`.
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "UMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("wordtrie"));
    if (argc != 2) return 2;
    wordtrie::TMainFrm window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    for (const char* word :
         {"sky", "dry", "tea", "cat", "by", "byte", "rhythm", "lynx", "ox", "gypsy", "crypt"}) {
        window.WrdEdit->setText(QString::fromLatin1(word));
        window.AddBtn->click();
    }
    window.WrdEdit->setText(QStringLiteral("crypt"));
    QTest::qWait(200);
    return window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
