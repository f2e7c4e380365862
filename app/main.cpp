// The program: one window; it ends when the window closes.
#include <QApplication>

#include "AppSetup.h"
#include "UMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    wordtrie::SetUpApplication();

    wordtrie::TMainFrm MainFrm;
    MainFrm.show();
    return QApplication::exec();
}
