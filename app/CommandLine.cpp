#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cstdio>

namespace wordtrie {

namespace {

// The program's own texts of the command line; Qt translates its own.
struct TTexts {
    QString description;
    QString fileName;
    QString fileHelp;
    QString tooMany;
    QString tryHelp;
};

TTexts Texts() {
    if (QLocale().language() == QLocale::Russian)
        return {QStringLiteral("Хранит набор слов из букв a-z по алфавиту и без повторов и "
                               "показывает его в окне.\n"
                               "ФАЙЛ, если он указан, открывается при запуске так же, как "
                               "кнопкой «Открыть файл»."),
                QStringLiteral("ФАЙЛ"),
                QStringLiteral("Список слов, открываемый при запуске: текстовый файл, по "
                               "одному слову в строке."),
                QStringLiteral("Можно открыть только один файл."),
                QStringLiteral("Подробнее: «%1 --help».")};
    return {QStringLiteral("Keeps a set of words of the letters a-z sorted and without "
                           "repeats, and shows it in a window.\n"
                           "FILE, when given, is opened at start as by the open command."),
            QStringLiteral("FILE"),
            QStringLiteral("The word list to open at start: a text file, one word a line."),
            QStringLiteral("Only one file can be opened."),
            QStringLiteral("Try '%1 --help' for more information.")};
}

// Whether every option that the program does not know is one of those the
// window system's application object takes (-platform, -display, ...).
bool OnlyQtOptions(const QStringList& arguments) {
    static const QStringList kQtOptions = {"platform",      "platformpluginpath",
                                           "platformtheme", "plugin",
                                           "qmljsdebugger", "qwindowgeometry",
                                           "qwindowicon",   "qwindowtitle",
                                           "reverse",       "session",
                                           "display",       "geometry",
                                           "style",         "stylesheet",
                                           "widgetcount",   "nograb",
                                           "dograb",        "sync",
                                           "name",          "title",
                                           "visual"};
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.parse(arguments);
    const QStringList unknown = parser.unknownOptionNames();
    return std::all_of(unknown.begin(), unknown.end(),
                       [](const QString& name) { return kQtOptions.contains(name); });
}

int UsageError(const QCommandLineParser& parser, const TTexts& texts, const QString& error) {
    const QString name = QCoreApplication::applicationName();
    const QString usage = parser.helpText().section(QLatin1Char('\n'), 0, 0);
    std::fprintf(stderr, "%s: %s\n%s\n%s\n", qPrintable(name), qPrintable(error), qPrintable(usage),
                 qPrintable(texts.tryHelp.arg(name)));
    return 2;
}

}  // namespace

TCommandLine ReadCommandLine(const QStringList& arguments, bool strict) {
    const TTexts texts = Texts();
    QCommandLineParser parser;
    parser.setApplicationDescription(texts.description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(texts.fileName, texts.fileHelp,
                                 QStringLiteral("[%1]").arg(texts.fileName));
    TCommandLine line;
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(help)) parser.showHelp(0);  // ends the program
    if (parser.isSet(version)) parser.showVersion();
    if (!parsed) {
        if (strict || !OnlyQtOptions(arguments))
            line.exitStatus = UsageError(parser, texts, parser.errorText());
        return line;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        line.exitStatus = UsageError(parser, texts, texts.tooMany);
    } else if (files.size() == 1) {
        line.file = QFileInfo(files.first()).absoluteFilePath();
    }
    return line;
}

}  // namespace wordtrie
