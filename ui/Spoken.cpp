#include "Spoken.h"

#include "Commands.h"
#include "LineView.h"

namespace wordtrie {

namespace {

QString Word(const TOutcome& outcome) {
    return QString::fromLatin1(outcome.word.data(), static_cast<qsizetype>(outcome.word.size()));
}

// The command an undo or a redo went over, as the user knows it: a word's
// command with its word.
QString CommandText(const TOutcome& outcome) {
    const TCommand& command = CommandOf(outcome.command);
    const QString name = command.undoName.isEmpty() ? command.Title() : command.undoName;
    const QString word = Word(outcome);
    return word.isEmpty() ? name : name + QLatin1Char(' ') + word;
}

}  // namespace

QString SpokenText(const TOutcome& outcome) {
    const TCommand& command = CommandOf(outcome.kind);
    QString text;
    for (const auto& [kind, told] : command.told)
        if (kind == outcome.kind) text = told;
    // The word last: the others never bring a brace in.
    if (text.contains(QLatin1String("{command}")))
        text.replace(QLatin1String("{command}"), CommandText(outcome));
    text.replace(QLatin1String("{count}"), WordCountText(outcome.count));
    text.replace(QLatin1String("{changed}"), WordCountText(outcome.changed));
    return text.replace(QLatin1String("{word}"), Word(outcome));
}

}  // namespace wordtrie
