// The real program started as a user or a file manager starts it: a file
// named on the command line, --help and --version, usage errors, Qt's own
// options. The window is driven from outside with xdotool, as the window
// system delivers keys.
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "WindowTestSupport.h"

namespace {

const QString kProgram = QStringLiteral(WORDTRIE_PROGRAM);

struct TRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end, with `environment` changed as given and its
// standard output, when `out` names a file, written there.
TRun RunToEnd(const QStringList& arguments, const QStringList& unset = {},
              const QStringList& set = {}, const QString& out = {}) {
    QProcess process;
    if (!out.isEmpty()) process.setStandardOutputFile(out);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : unset) env.remove(name);
    for (const QString& pair : set) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(kProgram, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// The first line xdotool answers, or nothing when it failed.
std::optional<QString> XDoTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("timeout"), QStringList{"30", "xdotool"} + arguments);
    if (!tool.waitForFinished(40000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).section('\n', 0, 0).trimmed();
}

// The first visible window of `program` titled `title`, once it is there.
QString WindowNamed(const QProcess& program, const QString& title) {
    return XDoTool({"search", "--sync", "--all", "--onlyvisible", "--pid",
                    QString::number(program.processId()), "--name", "^" + title + "$"})
        .value_or(QString());
}

// A key pressed in the window `id`, given the focus first.
bool PressIn(const QString& id, const QString& key) {
    return !id.isEmpty() && XDoTool({"windowfocus", "--sync", id}) &&
           XDoTool({"key", "--clearmodifiers", key});
}

// The value of `field` in the copyright file's paragraph for the whole
// program, as --version is to show it.
QString CopyrightOfTheWhole(const QString& field) {
    QFile file(QFINDTESTDATA("../debian/copyright"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    bool whole = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith("Files: ")) whole = line == "Files: *";
        if (whole && line.startsWith(field + ": ")) return line.mid(field.size() + 2);
    }
    return {};
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Starts the window with `arguments`, in the test's folder.
    void Start(QProcess& process, const QStringList& arguments) {
        process.setWorkingDirectory(dir_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C.UTF-8");
        process.setProcessEnvironment(env);
        process.start(kProgram, arguments);
        QVERIFY(process.waitForStarted());
    }
    static void Stop(QProcess& process) {
        process.terminate();
        if (!process.waitForFinished(10000)) process.kill();
        process.waitForFinished();
    }

private slots:
    void aFileNamedAtStartIsOpenedAndSavedBackTo() {
        const QString file = dir_.filePath("words.txt");
        Write(file, "dog\ncat\ndog\n");
        QProcess program;
        Start(program, {"words.txt"});  // a name relative to the working folder
        const QString window = WindowNamed(program, "MainFrm");
        QVERIFY2(!window.isEmpty(), "the window did not appear");
        // The open set CurrentFile: Ctrl+S writes the set back, no dialog.
        QVERIFY(PressIn(window, "ctrl+s"));
        QTRY_COMPARE_WITH_TIMEOUT(Read(file), QByteArray("cat\r\ndog\r\n"), 10000);
        Stop(program);
    }

    void aMissingFileIsReportedThenTheWindowIsEmpty() {
        const QString missing = dir_.filePath("missing.txt");
        QProcess program;
        Start(program, {missing});
        const QString box = WindowNamed(program, "wordtrie");  // the error box, over the window
        QVERIFY2(!box.isEmpty(), "no box");
        QVERIFY(!WindowNamed(program, "MainFrm").isEmpty());
        QVERIFY(PressIn(box, "Return"));
        // Nothing was opened: a save asks for a name, and writes an empty set.
        QVERIFY(PressIn(WindowNamed(program, "MainFrm"), "ctrl+s"));
        const QString dialog = WindowNamed(program, "Save As");
        QVERIFY2(!dialog.isEmpty(), "no save dialog");
        const QString saved = dir_.filePath("saved.txt");
        QVERIFY(XDoTool({"windowfocus", "--sync", dialog}));
        QVERIFY(XDoTool({"type", "--delay", "20", saved}));
        QVERIFY(PressIn(dialog, "Return"));
        QTRY_COMPARE_WITH_TIMEOUT(Read(saved), QByteArray(), 10000);
        Stop(program);
    }

    void helpAndVersion_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("--help") << QStringList{"--help"} << "C.UTF-8"
                                << QStringList{"Usage: ",
                                               "[options] [FILE]",
                                               "-h, --help",
                                               "-v, --version",
                                               "opened at start",
                                               "Ctrl+Shift+O  add the words of a file",
                                               "Ctrl+Shift+S  save a copy"};
        QTest::newRow("-h in Russian") << QStringList{"-h"} << "ru_RU.UTF-8"
                                       << QStringList{"Использование: ",
                                                      "[параметры] [ФАЙЛ]",
                                                      "Параметры:",
                                                      "Показать сведения о версии",
                                                      "открывается при запуске",
                                                      "Ctrl+Shift+O  Добавить слова из файла…",
                                                      "Удалить слова из файла…"};
        QTest::newRow("--help-all")
            << QStringList{"--help-all"} << "C.UTF-8"
            << QStringList{"[options] [FILE]",   "-v, --version",
                           "opened at start",    "--platform <platformName[:options]>",
                           "--reverse",          "--style <style>",
                           "--display <display>"};
        // The GNU form, with the holder and the license of the copyright file.
        const QString holder = CopyrightOfTheWhole("Copyright");
        const QString license = CopyrightOfTheWhole("License");
        QVERIFY(!holder.isEmpty() && !license.isEmpty());
        QTest::newRow("--version") << QStringList{"--version"} << "C.UTF-8"
                                   << QStringList{"wordtrie " WORDTRIE_VERSION "\nCopyright (C) " +
                                                      holder + "\nLicense " + license + " <",
                                                  "free software", "\nThere is NO WARRANTY"};
        QTest::newRow("-v in Russian")
            << QStringList{"-v"} << "ru_RU.UTF-8"
            << QStringList{"wordtrie " WORDTRIE_VERSION "\nCopyright (C) " + holder +
                               "\nЛицензия " + license + " <",
                           "свободное ПО", "\nНет НИКАКИХ ГАРАНТИЙ"};
    }
    void helpAndVersion() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, lang);
        QFETCH(QStringList, expected);
        // No display is needed for these.
        const TRun run =
            RunToEnd(arguments, {"DISPLAY", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}, {"LANG=" + lang});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QByteArray());
        const QString out = QString::fromUtf8(run.out);
        for (const QString& text : expected) QVERIFY2(out.contains(text), qPrintable(out));
    }

    // A full disk takes none of the text: the program says so and fails.
    void writeErrorsAreReported_data() {
        QTest::addColumn<QString>("option");
        for (const char* option : {"--help", "--help-all", "--version"})
            QTest::newRow(option) << option;
    }
    void writeErrorsAreReported() {
        QFETCH(QString, option);
        const TRun run = RunToEnd({option}, {"DISPLAY"}, {"LC_ALL=C.UTF-8"}, "/dev/full");
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err, QByteArray("wordtrie: write error: No space left on device\n"));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("two files")
            << QStringList{"a.txt", "b.txt"} << "wordtrie: Only one file can be opened.";
        QTest::newRow("an unknown option")
            << QStringList{"--bogus", "a.txt"} << "wordtrie: Unknown option 'bogus'.";
        QTest::newRow("an unknown short option")
            << QStringList{"-x"} << "wordtrie: Unknown option 'x'.";
        // An X11 option of Qt 4 that Qt 6 no longer takes: one word, not four
        // letters.
        QTest::newRow("-sync") << QStringList{"-sync"} << "wordtrie: Unknown option 'sync'.";
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // Without a display, so no window can come up either.
        const TRun run = RunToEnd(arguments, {"DISPLAY"}, {"LC_ALL=C.UTF-8"});
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QByteArray());
        const QStringList lines = QString::fromUtf8(run.err).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], error);
        QVERIFY(lines[1].startsWith("Usage: ") && lines[1].endsWith("[options] [FILE]"));
        QCOMPARE(lines[2], QStringLiteral("Try 'wordtrie --help' for more information."));
    }

    // Each option QApplication takes, as Qt documents them, is left to Qt with
    // its value, and what is left is checked: two files are one too many.
    // The value is "--help": read as an option, it would end the program
    // with the help.
    void qtOptionsAreLeftToQt_data() {
        QTest::addColumn<QStringList>("option");
        const QStringList withValue = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qmljsdebugger", "qwindowgeometry", "qwindowicon",
                                       "qwindowtitle", "session", "style", "stylesheet",
                                       // X11's
                                       "display", "geometry", "title", "icon", "name", "visual"};
        for (const QString& name : withValue) {
            QTest::newRow(qPrintable("-" + name)) << QStringList{"-" + name, "--help"};
            QTest::newRow(qPrintable("--" + name)) << QStringList{"--" + name, "--help"};
        }
        for (const char* name : {"reverse", "widgetcount", "nograb", "dograb"}) {
            QTest::newRow(qPrintable(QStringLiteral("-%1").arg(name)))
                << QStringList{"-" + QString(name)};
            QTest::newRow(qPrintable(QStringLiteral("--%1").arg(name)))
                << QStringList{"--" + QString(name)};
        }
        QTest::newRow("-style=") << QStringList{"-style=fusion"};
        QTest::newRow("--stylesheet=") << QStringList{"--stylesheet=plain.qss"};
        QTest::newRow("-qmljsdebugger=") << QStringList{"-qmljsdebugger=port:1234"};
    }
    void qtOptionsAreLeftToQt() {
        QFETCH(QStringList, option);
        const TRun run =
            RunToEnd(option + QStringList{"a.txt", "b.txt"}, {"DISPLAY"}, {"LC_ALL=C.UTF-8"});
        QCOMPARE(run.status, 2);
        QCOMPARE(QString::fromUtf8(run.err).section('\n', 0, 0),
                 QStringLiteral("wordtrie: Only one file can be opened."));
    }

    // And Qt gets them: the window comes up, with the title asked for.
    void qtOptionsReachQt() {
        QProcess program;
        Start(program, {"-reverse", "-qwindowtitle", "Reversed"});
        QVERIFY2(!WindowNamed(program, "Reversed").isEmpty(), "no window titled as asked");
        Stop(program);
    }

    // Qt's own options are taken, and what is left is checked: -platform
    // takes its value, which is no file.
    void qtOptionsAreTaken() {
        const TRun run =
            RunToEnd({"-platform", "offscreen", "a.txt", "b.txt"}, {"DISPLAY"}, {"LC_ALL=C.UTF-8"});
        QCOMPARE(run.status, 2);
        QVERIFY(QString::fromUtf8(run.err).split('\n').contains(
            QStringLiteral("wordtrie: Only one file can be opened.")));
    }
};

QTEST_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
