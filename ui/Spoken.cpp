#include "Spoken.h"

#include "LineView.h"

namespace wordtrie {

namespace {

using TKind = TOutcome::TKind;

QString Word(const TOutcome& outcome) {
    return QString::fromLatin1(outcome.word.data(), static_cast<qsizetype>(outcome.word.size()));
}

// The command an undo or a redo went over, as the user knows it: a word's
// command with its word, a button's command by its caption.
QString CommandText(const TOutcome& outcome) {
    const QString word = Word(outcome);
    const auto withWord = [&word](const QString& noun) {
        return word.isEmpty() ? noun : noun + QLatin1Char(' ') + word;
    };
    switch (outcome.command) {
        case TKind::Added:
            return withWord(QStringLiteral("добавление"));
        case TKind::Deleted:
            return withWord(QStringLiteral("удаление"));
        case TKind::Found:
            return QStringLiteral("Найти слова");
        case TKind::Cleared:
            return QStringLiteral("Очистить");
        case TKind::Opened:
            return QStringLiteral("Открыть файл");
        case TKind::Merged:
            return QStringLiteral("добавление из файла");
        case TKind::Subtracted:
            return QStringLiteral("удаление по файлу");
        case TKind::Intersected:
            return QStringLiteral("общие слова с файлом");
        case TKind::AlreadyThere:
        case TKind::Undone:
        case TKind::Redone:
        case TKind::Saved:
            break;
    }
    return {};
}

}  // namespace

QString SpokenText(const TOutcome& outcome) {
    const QString count = WordCountText(outcome.count);
    switch (outcome.kind) {
        case TKind::Added:
            return QStringLiteral("%1: добавлено, %2").arg(Word(outcome), count);
        case TKind::AlreadyThere:
            return QStringLiteral("%1 уже есть").arg(Word(outcome));
        case TKind::Deleted:
            return QStringLiteral("%1: удалено, %2").arg(Word(outcome), count);
        case TKind::Found:
            return QStringLiteral("Найти слова: осталось %1").arg(count);
        case TKind::Cleared:
            return QStringLiteral("Очищено");
        case TKind::Opened:
            return QStringLiteral("Открыто: %1").arg(count);
        case TKind::Merged:
            return QStringLiteral("Добавлено из файла: %1, всего %2")
                .arg(WordCountText(outcome.changed), count);
        case TKind::Subtracted:
            return QStringLiteral("Удалено по файлу: %1, осталось %2")
                .arg(WordCountText(outcome.changed), count);
        case TKind::Intersected:
            return QStringLiteral("Оставлены общие слова: удалено %1, осталось %2")
                .arg(WordCountText(outcome.changed), count);
        case TKind::Undone:
            return QStringLiteral("Отменено: %1").arg(CommandText(outcome));
        case TKind::Redone:
            return QStringLiteral("Повторено: %1").arg(CommandText(outcome));
        case TKind::Saved:
            return QStringLiteral("Сохранено");
    }
    return {};
}

}  // namespace wordtrie
