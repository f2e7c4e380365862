#pragma once
// Answers the window's boxes and dialogs in tests, and records what it was asked.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "Dialogs.h"

class TFakeDialogs final : public wordtrie::TDialogs {
public:
    using Answer = wordtrie::TDialogs::TSaveAnswer;

    QStringList messages;
    QStringList errors;
    QStringList openInitialNames;
    int saveDialogs = 0;
    QStringList titles;  // of the file dialogs, in order
    int saveQuestions = 0;
    // Answers to «Сохранить изменения?», in order; nothing left means Отмена.
    std::deque<Answer> saveChangesAnswers;
    // Answers for the file dialogs, in order; nothing left means cancel.
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    // «Файл изменён другой программой»: the paths asked of, and the answers
    // in order (true: Перезаписать); nothing left means Отмена.
    QStringList changedQuestions;
    std::deque<bool> overwriteAnswers;
    // Runs while a box is up, to see what the window shows meanwhile.
    std::function<void()> whileBoxShown;

    void ShowMessage(const QString& text) override {
        messages << text;
        if (whileBoxShown) whileBoxShown();
    }
    void ShowError(const QString& text) override {
        errors << text;
        if (whileBoxShown) whileBoxShown();
    }
    std::optional<QString> ChooseOpenFile(const QString& initialName,
                                          const QString& title = {}) override {
        openInitialNames << initialName;
        titles << title;
        return Next(openAnswers);
    }
    std::optional<QString> ChooseSaveFile(const QString& title = {}) override {
        ++saveDialogs;
        titles << title;
        return Next(saveAnswers);
    }
    Answer AskSaveChanges() override {
        ++saveQuestions;
        if (whileBoxShown) whileBoxShown();
        if (saveChangesAnswers.empty()) return Answer::Cancel;
        const Answer answer = saveChangesAnswers.front();
        saveChangesAnswers.pop_front();
        return answer;
    }
    bool AskOverwriteChanged(const QString& path) override {
        changedQuestions << path;
        if (whileBoxShown) whileBoxShown();
        if (overwriteAnswers.empty()) return false;
        const bool answer = overwriteAnswers.front();
        overwriteAnswers.pop_front();
        return answer;
    }

private:
    static std::optional<QString> Next(std::deque<std::optional<QString>>& answers) {
        if (answers.empty()) return std::nullopt;
        const bool confirmed = answers.front().has_value();
        const QString name = answers.front().value_or(QString());
        answers.pop_front();
        if (!confirmed) return std::nullopt;
        return name;
    }
};
