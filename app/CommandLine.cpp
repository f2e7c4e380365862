#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Commands.h"

namespace wordtrie {

namespace {

// The program's own texts of the command line; Qt translates its own.
struct TTexts {
    QString description;
    QString fileName;
    QString fileHelp;
    QString tooMany;
    QString tryHelp;
    QString writeError;
    QString license;
    QString freeSoftware;
    QString noWarranty;
    // Options QApplication takes that Qt's help does not describe.
    QMap<QString, QString> widgetOptions;
};

// The commands of the view's menu, a line each: the key, and the caption
// or, in English, what the command does with its caption after it. Undo and
// redo, which are off while there is nothing to go back over, come last.
QString MenuCommandsText(bool russian) {
    QList<const TCommand*> commands;
    for (const bool undo : {false, true})
        for (const TCommand& command : Commands())
            if (command.place == TCommand::TPlace::ViewMenu && command.whenOff.isEmpty() != undo)
                commands << &command;
    QString text;
    for (const TCommand* c : commands) {
        const TCommand& command = *c;
        QStringList keys;
        for (const QKeySequence& key : command.keys)
            keys << key.toString(QKeySequence::PortableText);
        const QString first = keys.takeFirst();
        QString line = russian ? command.caption
                               : QStringLiteral("%1 (%2)").arg(command.english, command.Title());
        if (!keys.isEmpty())
            line += (russian ? QStringLiteral(" (также %1)") : QStringLiteral(", also %1"))
                        .arg(keys.join(QLatin1String(", ")));
        text += QStringLiteral("\n  %1%2").arg(first.leftJustified(14), line);
    }
    return text;
}

TTexts Texts() {
    if (QLocale().language() == QLocale::Russian)
        return {
            QStringLiteral("Хранит набор слов из букв a-z по алфавиту и без повторов и "
                           "показывает его в окне.\n"
                           "ФАЙЛ, если он указан, открывается при запуске так же, как "
                           "кнопкой «Открыть файл».\n\n"
                           "Команды сверх кнопок окна, в контекстном меню списка:") +
                MenuCommandsText(true),
            QStringLiteral("ФАЙЛ"),
            QStringLiteral("Список слов, открываемый при запуске: текстовый файл, по "
                           "одному слову в строке."),
            QStringLiteral("Можно открыть только один файл."),
            QStringLiteral("Подробнее: «%1 --help»."),
            QStringLiteral("ошибка записи"),
            QStringLiteral("Лицензия %1 <%2>."),
            QStringLiteral("Это свободное ПО: вы можете изменять и распространять его."),
            QStringLiteral("Нет НИКАКИХ ГАРАНТИЙ в пределах действующего законодательства."),
            {{QStringLiteral("style"), QStringLiteral("Стиль элементов окна, например Fusion.")},
             {QStringLiteral("stylesheet"),
              QStringLiteral("Файл с таблицей стилей элементов окна.")},
             {QStringLiteral("widgetcount"),
              QStringLiteral("В конце вывести, сколько элементов окна осталось и сколько "
                             "их было самое большее.")}}};
    return {QStringLiteral("Keeps a set of words of the letters a-z sorted and without "
                           "repeats, and shows it in a window.\n"
                           "FILE, when given, is opened at start as by the open command.\n\n"
                           "Commands beyond the window's buttons, in the list's context "
                           "menu:") +
                MenuCommandsText(false),
            QStringLiteral("FILE"),
            QStringLiteral("The word list to open at start: a text file, one word a line."),
            QStringLiteral("Only one file can be opened."),
            QStringLiteral("Try '%1 --help' for more information."),
            QStringLiteral("write error"),
            QStringLiteral("License %1 <%2>."),
            QStringLiteral("This is free software: you are free to change and redistribute it."),
            QStringLiteral("There is NO WARRANTY, to the extent permitted by law."),
            {{QStringLiteral("style"), QStringLiteral("Widget style, such as Fusion.")},
             {QStringLiteral("stylesheet"), QStringLiteral("File with the widgets' style sheet.")},
             {QStringLiteral("widgetcount"),
              QStringLiteral("Prints at the end how many widgets were left and how many there "
                             "were at most.")}}};
}

// An option that QApplication takes out of the command line, as Qt 6.4 does
// on X11 (the X11 ones are Debian's default platform's).
struct TQtOption {
    const char* name;
    const char* value;  // the value's name, when it takes the next argument
    bool joined;        // also taken as "-name=value"
    const char* help;   // Qt's own text, which Qt's translations cover
};

// In the order of Qt's own --help-all, which lists the first ten.
constexpr TQtOption kQtOptions[] = {
    {"qmljsdebugger", "value", true,
     "Activates the QML/JS debugger with a specified port. The value must be of format "
     "port:1234[,block]. \"block\" makes the application wait for a connection."},
    {"platform", "platformName[:options]", false,
     "QPA plugin. See QGuiApplication documentation for available options for each plugin."},
    {"platformpluginpath", "path", false, "Path to the platform plugins."},
    {"platformtheme", "theme", false, "Platform theme."},
    {"plugin", "plugin", false, "Additional plugins to load, can be specified multiple times."},
    {"qwindowgeometry", "geometry", false,
     "Window geometry for the main window, using the X11-syntax, like 100x100+50+50."},
    {"qwindowicon", "icon", false, "Default window icon."},
    {"qwindowtitle", "title", false, "Title of the first window."},
    {"reverse", nullptr, false,
     "Sets the application's layout direction to Qt::RightToLeft (debugging helper)."},
    {"session", "session", false, "Restores the application from an earlier session."},
    // QApplication's own: their help is the program's.
    {"style", "style", true, nullptr},
    {"stylesheet", "file", true, nullptr},
    {"widgetcount", nullptr, false, nullptr},
    {"display", "display", false, "Display name, overrides $DISPLAY."},
    {"name", "name", false, "Instance name according to ICCCM 4.1.2.5."},
    {"nograb", nullptr, false, "Disable mouse grabbing (useful in debuggers)."},
    {"dograb", nullptr, false, "Force mouse grabbing (even when running in a debugger)."},
    {"visual", "id", false, "ID of the X11 Visual to use."},
    {"geometry", "geometry", false, "Alias for --qwindowgeometry."},
    {"icon", "icon", false, "Alias for --qwindowicon."},
    {"title", "title", false, "Alias for --qwindowtitle."},
    // Taken, but shown nowhere: a debugging aid and two obsolete ones.
    {"testability", nullptr, false, nullptr},
    {"qdevel", nullptr, false, nullptr},
    {"qdebug", nullptr, false, nullptr},
};

// Whether QApplication takes `argument` as `option`; `joined` is set when
// the value came with it.
bool Takes(const TQtOption& option, const QString& argument, bool* joined) {
    if (argument.size() < 2 || argument[0] != QLatin1Char('-')) return false;
    // Qt reads "--name" as "-name".
    const QString word = argument.mid(argument[1] == QLatin1Char('-') ? 2 : 1);
    const QLatin1StringView name(option.name);
    *joined = option.joined && word.startsWith(name) && word.size() > name.size() &&
              word[name.size()] == QLatin1Char('=');
    return *joined || word == name;
}

// `arguments` without what QApplication takes out of them. Qt takes its
// options wherever they stand, even after "--", and a value whatever it
// looks like.
QStringList WithoutQtOptions(const QStringList& arguments) {
    QStringList left;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const TQtOption* taken = nullptr;
        bool joined = false;
        for (const TQtOption& option : kQtOptions)
            if (i > 0 && Takes(option, arguments[i], &joined)) {
                taken = &option;
                break;
            }
        if (!taken)
            left << arguments[i];
        else if (taken->value && !joined)
            ++i;
    }
    return left;
}

// The program's help with Qt's options listed after its own, as
// QCommandLineParser lists them for --help-all.
QString HelpAllText(const TTexts& texts) {
    QCommandLineParser parser;
    parser.setApplicationDescription(texts.description);
    parser.addHelpOption();
    parser.addVersionOption();
    for (const TQtOption& option : kQtOptions) {
        const QString name = QLatin1StringView(option.name);
        const QString help = option.help
                                 ? QCoreApplication::translate("QGuiApplication", option.help)
                                 : texts.widgetOptions.value(name);
        if (help.isEmpty()) continue;
        parser.addOption(option.value
                             ? QCommandLineOption(name, help, QLatin1StringView(option.value))
                             : QCommandLineOption(name, help));
    }
    parser.addPositionalArgument(texts.fileName, texts.fileHelp,
                                 QStringLiteral("[%1]").arg(texts.fileName));
    return parser.helpText();
}

// The GNU form: name and version, copyright, license, no warranty. The
// holder and the license are those of the copyright file.
QString VersionText(const TTexts& texts) {
    const QString license = QStringLiteral(WORDTRIE_LICENSE);
    return QStringLiteral("%1 %2\nCopyright (C) %3\n%4\n%5\n%6\n")
        .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
             QStringLiteral(WORDTRIE_COPYRIGHT),
             texts.license.arg(license,
                               QStringLiteral("https://spdx.org/licenses/%1.html").arg(license)),
             texts.freeSoftware, texts.noWarranty);
}

// Writes `text` to standard output; a write that fails, on a full disk or a
// closed output, is reported as GNU programs report it. The exit status.
int Print(const QString& text, const TTexts& texts) {
    const QByteArray bytes = text.toLocal8Bit();
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()),
                                     stdout) == static_cast<std::size_t>(bytes.size()) &&
                         std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (written) return 0;
    const int error = errno;
    QString message = QCoreApplication::applicationName() + QStringLiteral(": ") + texts.writeError;
    if (error != 0) message += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return 1;
}

int UsageError(const QCommandLineParser& parser, const TTexts& texts, const QString& error) {
    const QString name = QCoreApplication::applicationName();
    const QString usage = parser.helpText().section(QLatin1Char('\n'), 0, 0);
    std::fprintf(stderr, "%s: %s\n%s\n%s\n", qPrintable(name), qPrintable(error), qPrintable(usage),
                 qPrintable(texts.tryHelp.arg(name)));
    return 2;
}

}  // namespace

TCommandLine ReadCommandLine(const QStringList& arguments) {
    const TTexts texts = Texts();
    QCommandLineParser parser;
    // As QApplication reads its own: -help is --help, and -xyz is no bundle
    // of three letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(texts.description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(texts.fileName, texts.fileHelp,
                                 QStringLiteral("[%1]").arg(texts.fileName));
    TCommandLine line;
    const bool parsed = parser.parse(WithoutQtOptions(arguments));
    // addHelpOption() brought --help-all along.
    if (parser.isSet(QStringLiteral("help-all"))) {
        line.exitStatus = Print(HelpAllText(texts), texts);
    } else if (parser.isSet(help)) {
        line.exitStatus = Print(parser.helpText(), texts);
    } else if (parser.isSet(version)) {
        line.exitStatus = Print(VersionText(texts), texts);
    } else if (!parsed) {
        line.exitStatus = UsageError(parser, texts, parser.errorText());
    } else if (parser.positionalArguments().size() > 1) {
        line.exitStatus = UsageError(parser, texts, texts.tooMany);
    } else if (parser.positionalArguments().size() == 1) {
        line.file = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    }
    return line;
}

}  // namespace wordtrie
