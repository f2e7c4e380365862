// The program: one window; it ends when the window closes.
#include <QAccessible>
#include <QApplication>

#include "LineViewAccessible.h"
#include "UMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wordtrie"));
    QApplication::setApplicationDisplayName(QStringLiteral("wordtrie"));
    QAccessible::installFactory(wordtrie::LineViewAccessibleFactory);

    wordtrie::TMainFrm MainFrm;
    MainFrm.show();
    return QApplication::exec();
}
