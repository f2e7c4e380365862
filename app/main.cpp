// The program: one window; it ends when the window closes. `wordtrie FILE`
// opens FILE at start.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <optional>

#include "AppSetup.h"
#include "CommandLine.h"
#include "Translations.h"
#include "UMain.h"

int main(int argc, char* argv[]) {
    std::optional<QString> file;
    {
        // --help, --version and usage errors are answered without a display.
        // Qt's own options are left to QApplication.
        QCoreApplication core(argc, argv);
        wordtrie::SetUpNames();
        wordtrie::LoadQtTranslations();
        const wordtrie::TCommandLine line =
            wordtrie::ReadCommandLine(QCoreApplication::arguments());
        if (line.exitStatus) return *line.exitStatus;
        file = line.file;
    }
    QApplication app(argc, argv);
    wordtrie::SetUpApplication();

    wordtrie::TMainFrm MainFrm;
    MainFrm.show();
    // Once the window is up, so that a box of the open stands over it.
    if (file)
        QTimer::singleShot(0, &MainFrm, [&MainFrm, file = *file] { MainFrm.OpenNamedFile(file); });
    return QApplication::exec();
}
