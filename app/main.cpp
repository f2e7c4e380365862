// The program: one window; it ends when the window closes. `wordtrie FILE`
// opens FILE at start.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include "AppSetup.h"
#include "CommandLine.h"
#include "Translations.h"
#include "UMain.h"

int main(int argc, char* argv[]) {
    {
        // --help, --version and two files are answered without a display.
        QCoreApplication core(argc, argv);
        wordtrie::SetUpNames();
        wordtrie::LoadQtTranslations();
        const wordtrie::TCommandLine early =
            wordtrie::ReadCommandLine(QCoreApplication::arguments(), false);
        if (early.exitStatus) return *early.exitStatus;
    }
    QApplication app(argc, argv);
    wordtrie::SetUpApplication();
    // Qt has taken its own options out by now: anything else is an error.
    const wordtrie::TCommandLine line = wordtrie::ReadCommandLine(QApplication::arguments(), true);
    if (line.exitStatus) return *line.exitStatus;

    wordtrie::TMainFrm MainFrm;
    MainFrm.show();
    // Once the window is up, so that a box of the open stands over it.
    if (line.file)
        QTimer::singleShot(0, &MainFrm,
                           [&MainFrm, file = *line.file] { MainFrm.OpenNamedFile(file); });
    return QApplication::exec();
}
