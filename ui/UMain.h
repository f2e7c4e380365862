#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "Dialogs.h"
#include "MainFrmLayout.h"
#include "UTrie.h"

namespace wordtrie {

// The main window: the word set on the left, the word field and the
// commands on the right. Every command ends by listing the whole set again.
class TMainFrm : public QWidget, public TMainFrmLayout {
    Q_OBJECT

public:
    // Without `dialogs`, the real message boxes and file dialogs are used.
    explicit TMainFrm(std::unique_ptr<TDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~TMainFrm() override;

    const QString& CurrentFile() const { return currentFile_; }
    TDialogs& Dialogs() { return *dialogs_; }

public slots:
    void AddBtnClick();
    void DelBtnClick();
    void MainBtnClick();
    void ClearBtnClick();
    void OpenFileBtnClick();
    void SaveBtnClick();

private:
    void FormCreate();
    // The refresh after every command: the view shows the whole set.
    void Refresh();
    // The trimmed word of the field, or nothing after telling the user why.
    std::optional<std::string> ReadWord();
    // Runs one command; an error it raises is shown in the error box and
    // the program goes on. Nothing escapes into the event loop.
    template <typename Command>
    void Run(Command&& command);
    void ShowSkippedLines(std::size_t count, const QStringList& first);
    void Save(const QString& path);

    std::unique_ptr<TDialogs> dialogs_;
    std::unique_ptr<TTrie> trie_;
    QString currentFile_;
};

}  // namespace wordtrie
