/*
 * Holds one table of every command the main window offers: buttons, view-menu actions, window-wide
 * keys and the list's find key. Each entry carries its caption, shortcuts, the main-window slot or
 * document file operation it runs, and status texts keyed by outcome kind, along with undo names,
 * busy and cancelling texts and notice texts. The table is built once, on the first call to
 * Commands. The lookup functions all scan it in its written order: CommandOf by outcome kind,
 * CommandNamed by object name, NoticeTextOf by notice kind. PhaseLabel picks the busy text for a
 * stage of long work.
 */
#include "Commands.h"

#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "UMain.h"

namespace wordtrie {

namespace {

using TKind = TOutcome::TKind;
using TNoticeKind = TNotice::TKind;
using TPlace = TCommand::TPlace;
using TReach = TCommand::TReach;

// Wraps one key combination, so a command's key list can be written as modifier-or-key expressions
// such as Qt::CTRL | Qt::Key_O.
QKeySequence Key(QKeyCombination key) {
    return QKeySequence(key);
}

// Each entry uses designated initializers, so any field a command leaves out takes TCommand's
// default or is empty. The order of entries is the order every lookup meets them in. A lookup
// stops at the first match, so an outcome or notice kind listed under two commands would resolve
// to the earlier one.
QList<TCommand> MakeCommands() {
    return {
        // The buttons: the word commands, then the file commands.
        {.place = TPlace::Button,
         .name = "AddBtn",
         .caption = QStringLiteral("&Добавить"),
         .description = QStringLiteral("Добавить слово из поля в набор"),
         .keys = {Key(Qt::Key_Return)},
         .reach = TReach::WordField,
         .slot = &TMainFrm::AddBtnClick,
         .told = {{TKind::Added, QStringLiteral("{word}: добавлено, {count}")},
                  {TKind::AlreadyThere, QStringLiteral("{word} уже есть")}},
         .undoName = QStringLiteral("добавление"),
         .notices = {{TNoticeKind::NoWord, QStringLiteral("Слово не введено")},
                     {TNoticeKind::NotLatin,
                      QStringLiteral(
                          "Слово должно состоять только из строчных латинских букв (a-z)")}}},
        {.place = TPlace::Button,
         .name = "DelBtn",
         .caption = QStringLiteral("&Удалить"),
         .description = QStringLiteral("Удалить слово из поля из набора"),
         // The other word command, beside Add's Enter; the keypad's too.
         .keys = {Key(Qt::SHIFT | Qt::Key_Return), Key(Qt::SHIFT | Qt::Key_Enter)},
         .slot = &TMainFrm::DelBtnClick,
         .told = {{TKind::Deleted, QStringLiteral("{word}: удалено, {count}")}},
         .undoName = QStringLiteral("удаление"),
         .notices = {{TNoticeKind::NotFound, QStringLiteral("Удаляемое слово не найдено")}}},
        {.place = TPlace::Button,
         .name = "MainBtn",
         .caption = QStringLiteral("&Найти слова"),
         .description = QStringLiteral("Оставить только слова без букв a, o и e"),
         .keys = {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
         .slot = &TMainFrm::MainBtnClick,
         .work = QStringLiteral("Поиск слов…"),
         .cancelling = QStringLiteral("Отмена поиска…"),
         .told = {{TKind::Found, QStringLiteral("Найти слова: осталось {count}")}}},
        {.place = TPlace::Button,
         .name = "ClearBtn",
         .caption = QStringLiteral("О&чистить"),
         .description = QStringLiteral("Убрать из набора все слова"),
         .keys = {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)},
         .slot = &TMainFrm::ClearBtnClick,
         .told = {{TKind::Cleared, QStringLiteral("Очищено")}}},
        {.place = TPlace::Button,
         .name = "OpenFileBtn",
         .caption = QStringLiteral("&Открыть файл"),
         .description = QStringLiteral("Заменить набор словами из текстового файла"),
         .keys = {Key(Qt::CTRL | Qt::Key_O)},
         .slot = &TMainFrm::OpenFileBtnClick,
         .work = QStringLiteral("Загрузка слов…"),
         .cancelling = QStringLiteral("Отмена загрузки…"),
         .told = {{TKind::Opened, QStringLiteral("Открыто: {count}")}}},
        {.place = TPlace::Button,
         .name = "SaveBtn",
         .caption = QStringLiteral("&Сохранить"),
         .description = QStringLiteral("Записать показанный список в файл"),
         .keys = {Key(Qt::CTRL | Qt::Key_S)},
         .slot = &TMainFrm::SaveBtnClick,
         .work = QStringLiteral("Сохранение файла…"),
         .told = {{TKind::Saved, QStringLiteral("Сохранено")}}},

        // The view's menu: the set is the document, and its undo and redo
        // work wherever the focus is, even in the word field.
        {.place = TPlace::ViewMenu,
         .name = "UndoAction",
         .caption = QStringLiteral("Отменить"),
         .keys = {Key(Qt::CTRL | Qt::Key_Z)},
         .slot = &TMainFrm::UndoClick,
         .english = QStringLiteral("undo"),
         .told = {{TKind::Undone, QStringLiteral("Отменено: {command}")}},
         .whenOff = QStringLiteral("Нечего отменять"),
         .notices = {{TNoticeKind::UndoLost,
                      QStringLiteral("Недостаточно памяти, чтобы запомнить эту команду для "
                                     "отмены: отменить её и прежние команды больше нельзя. "
                                     "Набор слов цел.")}}},
        {.place = TPlace::ViewMenu,
         .name = "RedoAction",
         .caption = QStringLiteral("Повторить"),
         .keys = {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), Key(Qt::CTRL | Qt::Key_Y)},
         .slot = &TMainFrm::RedoClick,
         .english = QStringLiteral("redo"),
         .told = {{TKind::Redone, QStringLiteral("Повторено: {command}")}},
         .whenOff = QStringLiteral("Нечего повторять")},
        // The file commands beyond the buttons.
        {.place = TPlace::ViewMenu,
         .name = "AddFromFileAction",
         .caption = QStringLiteral("Добавить слова из файла…"),
         .keys = {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
         .withFile = &TWordDocument::AddFrom,
         .separated = true,
         .english = QStringLiteral("add the words of a file"),
         .work = QStringLiteral("Добавление слов…"),
         .cancelling = QStringLiteral("Возврат набора слов…"),
         .told = {{TKind::Merged, QStringLiteral("Добавлено из файла: {changed}, всего {count}")}},
         .undoName = QStringLiteral("добавление из файла")},
        {.place = TPlace::ViewMenu,
         .name = "RemoveFromFileAction",
         .caption = QStringLiteral("Удалить слова из файла…"),
         .keys = {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
         .withFile = &TWordDocument::RemoveFrom,
         .english = QStringLiteral("remove the words of a file"),
         .work = QStringLiteral("Удаление слов…"),
         .cancelling = QStringLiteral("Возврат набора слов…"),
         .told = {{TKind::Subtracted,
                   QStringLiteral("Удалено по файлу: {changed}, осталось {count}")}},
         .undoName = QStringLiteral("удаление по файлу"),
         .notices = {{TNoticeKind::WordsRemoved, QStringLiteral("Удалено слов: {count}.")}}},
        {.place = TPlace::ViewMenu,
         .name = "KeepCommonWithFileAction",
         .caption = QStringLiteral("Оставить общие слова с файлом…"),
         .keys = {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
         .withFile = &TWordDocument::KeepCommon,
         .english = QStringLiteral("keep the words also in a file"),
         .work = QStringLiteral("Отбор общих слов…"),
         .cancelling = QStringLiteral("Возврат набора слов…"),
         .told = {{TKind::Intersected,
                   QStringLiteral("Оставлены общие слова: удалено {changed}, осталось {count}")}},
         .undoName = QStringLiteral("общие слова с файлом")},
        // Told as a save, whose work it is.
        {.place = TPlace::ViewMenu,
         .name = "SaveCopyAction",
         .caption = QStringLiteral("Сохранить копию…"),
         .keys = {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
         .slot = &TMainFrm::SaveCopyClick,
         .english = QStringLiteral("save a copy")},

        // Keys alone. Both close keys close the window as its close button
        // does: unsaved words are asked about first.
        {.place = TPlace::Window,
         .name = "HelpAction",
         .caption = QStringLiteral("Справка"),
         .keys = {Key(Qt::Key_F1)},
         .slot = &TMainFrm::HelpClick},
        {.place = TPlace::Window,
         .name = "QuitAction",
         .caption = QStringLiteral("Закрыть окно"),
         .keys = {Key(Qt::CTRL | Qt::Key_Q), Key(Qt::CTRL | Qt::Key_W)},
         .slot = &TMainFrm::QuitClick},
        // The view takes the keys, to search as they are typed.
        {.place = TPlace::List,
         .name = "FindInListAction",
         .caption = QStringLiteral("к списку, для поиска по мере набора"),
         .keys = {Key(Qt::CTRL | Qt::Key_F)},
         .slot = &TMainFrm::FindInListClick},
    };
}

}  // namespace

// Builds a plain title from the caption. It strips every '&' mnemonic marker from a copy, so the
// caption itself is untouched. For example, "&Открыть файл" becomes "Открыть файл" and "О&чистить"
// becomes "Очистить".
QString TCommand::Title() const {
    QString title = QString(caption).remove(QLatin1Char('&'));
    // Only one trailing ellipsis character (U+2026) is dropped. For example, "Сохранить копию…"
    // becomes "Сохранить копию".
    if (title.endsWith(QChar(0x2026))) title.chop(1);
    return title;
}

// A function-local static is initialized once, even if first called from several threads at once.
// Every later call returns that same list, so references handed out by the lookups stay valid for
// the life of the program.
const QList<TCommand>& Commands() {
    static const QList<TCommand> commands = MakeCommands();
    return commands;
}

// Returns the first command whose told pairs include this outcome kind. For example, TKind::Merged
// finds AddFromFileAction, and TKind::Saved finds SaveBtn.
const TCommand& CommandOf(TOutcome::TKind outcome) {
    const QList<TCommand>& commands = Commands();
    const auto it = std::find_if(commands.begin(), commands.end(), [outcome](const TCommand& c) {
        return std::any_of(c.told.begin(), c.told.end(),
                           [outcome](const auto& told) { return told.first == outcome; });
    });
    // Debug builds stop here when no command tells this outcome. Other builds fall back to the
    // first command in the table, AddBtn, so callers always receive a reference.
    Q_ASSERT(it != commands.end());
    return it != commands.end() ? *it : commands.first();
}

// Matches the object name byte for byte with strcmp. For example, "SaveBtn" finds the save button,
// while "savebtn" finds nothing.
const TCommand& CommandNamed(const char* name) {
    const QList<TCommand>& commands = Commands();
    const auto it = std::find_if(commands.begin(), commands.end(), [name](const TCommand& c) {
        return std::strcmp(c.name, name) == 0;
    });
    Q_ASSERT(it != commands.end());
    // Same fallback as CommandOf: an unknown name yields the first command in builds where the
    // assertion is off.
    return it != commands.end() ? *it : commands.first();
}

// The Read and Split phases get the same texts for every command, whatever the command. Only the
// Work phase uses the command's own work text, such as "Загрузка слов…" for OpenFileBtn.
QString PhaseLabel(const TCommand& command, TLongJob::TPhase phase) {
    // Every file command reads and splits its file alike.
    switch (phase) {
        case TLongJob::TPhase::Read:
            return QStringLiteral("Чтение файла…");
        case TLongJob::TPhase::Split:
            return QStringLiteral("Разбор строк…");
        case TLongJob::TPhase::Work:
            // Leaving the switch rather than returning here also sends any phase value not named
            // in the cases to the command's work text.
            break;
    }
    return command.work;
}

// Scans commands in table order, and each command's notices in order, returning the text of the
// first matching kind. For example, TNoticeKind::NotFound gives DelBtn's text.
QString NoticeTextOf(TNotice::TKind kind) {
    for (const TCommand& command : Commands())
        for (const auto& [noticeKind, text] : command.notices)
            if (noticeKind == kind) return text;
    // A notice kind that no command lists yields an empty string.
    return {};
}

}  // namespace wordtrie
