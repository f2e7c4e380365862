#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace wordtrie {

// Makes the window of `owner` active again once a box or dialog over it is
// gone, if the window system has not: its keys then work, and screen
// readers hear of it.
void GiveBack(QWidget* owner);

// Everything the window asks of the user in a modal box or dialog. Tests
// put their own answers here.
class TDialogs {
public:
    virtual ~TDialogs() = default;

    // A plain message: no icon, one OK button, centred on the screen.
    virtual void ShowMessage(const QString& text) = 0;
    // The error box: stop icon, one OK button, the application's title.
    virtual void ShowError(const QString& text) = 0;
    // The chosen file, or nothing when the user cancels. `title`, when
    // given, names the command the file is for.
    virtual std::optional<QString> ChooseOpenFile(const QString& initialName,
                                                  const QString& title = {}) = 0;
    virtual std::optional<QString> ChooseSaveFile(const QString& title = {}) = 0;
    // A file for a copy, which no undo takes back: asks before an existing
    // file is replaced.
    virtual std::optional<QString> ChooseCopyFile(const QString& title) {
        return ChooseSaveFile(title);
    }

    // «Сохранить изменения?» before the unsaved set is dropped.
    enum class TSaveAnswer { Save, Discard, Cancel };
    virtual TSaveAnswer AskSaveChanges() = 0;
    // «Файл изменён другой программой. Перезаписать?» before a save writes
    // over what another program put in `path`: true for «Перезаписать».
    virtual bool AskOverwriteChanged(const QString& path) = 0;
};

// The real boxes and the two file dialogs, OpenDialog and SaveDialog1. Each
// file dialog is made new for each use.
class TQtDialogs final : public TDialogs {
public:
    // The dialogs and boxes belong to `owner`, transient for it and modal:
    // the file dialogs over it, the boxes centred on its screen.
    explicit TQtDialogs(QWidget* owner);

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    // Starts with `initialName` in its folder; without one, in the folder
    // of the last file confirmed in either dialog, or the working folder.
    std::optional<QString> ChooseOpenFile(const QString& initialName,
                                          const QString& title = {}) override;
    // Starts with the name last confirmed in it during the run.
    std::optional<QString> ChooseSaveFile(const QString& title = {}) override;
    std::optional<QString> ChooseCopyFile(const QString& title) override;
    TSaveAnswer AskSaveChanges() override;
    bool AskOverwriteChanged(const QString& path) override;

private:
    std::optional<QString> ChooseSave(const QString& title, bool askToReplace);
    // «Файл … уже есть. Заменить его?»: true for «Заменить».
    bool MayReplace(const QString& path);
    QString StartFolder() const;
    void Confirmed(const QString& path);

    QWidget* owner_;
    QString lastSaveName_;
    QString lastFolder_;
};

}  // namespace wordtrie
