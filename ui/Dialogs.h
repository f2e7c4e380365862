#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace wordtrie {

// Everything the window asks of the user in a modal box or dialog. Tests
// put their own answers here.
class TDialogs {
public:
    virtual ~TDialogs() = default;

    // A plain message: no icon, one OK button, centred on the screen.
    virtual void ShowMessage(const QString& text) = 0;
    // The error box: stop icon, one OK button, the application's title.
    virtual void ShowError(const QString& text) = 0;
    // The chosen file, or nothing when the user cancels.
    virtual std::optional<QString> ChooseOpenFile(const QString& initialName) = 0;
    virtual std::optional<QString> ChooseSaveFile() = 0;
};

// The real boxes and the two file dialogs, OpenDialog and SaveDialog1.
class TQtDialogs final : public TDialogs {
public:
    // The dialogs are children of `owner`, which deletes them.
    explicit TQtDialogs(QWidget* owner);

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    std::optional<QString> ChooseOpenFile(const QString& initialName) override;
    std::optional<QString> ChooseSaveFile() override;

private:
    QFileDialog* openDialog_;
    QFileDialog* saveDialog_;
};

}  // namespace wordtrie
