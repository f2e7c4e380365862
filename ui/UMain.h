#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Dialogs.h"
#include "LongWork.h"
#include "MainFrmLayout.h"
#include "TMemoryBudget.h"
#include "UndoHistory.h"

namespace wordtrie {

class TLineChange;
class TTrie;
class TUndoActions;

// The main window: the word set on the left, the word field and the
// commands on the right. Every command ends by listing the whole set again.
class TMainFrm : public QWidget, public TMainFrmLayout {
    Q_OBJECT

public:
    // Without `dialogs`, the real message boxes and file dialogs are used.
    explicit TMainFrm(std::unique_ptr<TDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~TMainFrm() override;

    const QString& CurrentFile() const { return currentFile_; }
    TTrie& Trie() { return *trie_; }
    // Where the commands learn how much memory the system has; tests stand
    // in for it.
    void SetMemoryBudget(TMemoryBudget budget) { memory_ = std::move(budget); }
    TUndoHistory& History() { return history_; }
    TUndoActions& UndoActions() { return *undoActions_; }

    // Opens `path` as the open command does once a file is chosen: for a
    // file named on the command line.
    void OpenNamedFile(const QString& path);

public slots:
    void AddBtnClick();
    void DelBtnClick();
    void MainBtnClick();
    void ClearBtnClick();
    void OpenFileBtnClick();
    void SaveBtnClick();
    void UndoClick();
    void RedoClick();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    // The refresh after every command: the view shows the whole set, and
    // learns from `change` what the command changed in it.
    void Refresh(const TLineChange& change);
    // The trimmed word of the field, or nothing after telling the user why.
    std::optional<std::string> ReadWord();
    // Runs one command; an error it raises is shown in the error box and
    // the program goes on. Nothing escapes into the event loop.
    template <typename Command>
    void Run(Command&& command);
    // At the start of each command: the set may grow only as far as the
    // memory the system has available now allows.
    void LimitNodesToMemory();
    // The open command once a file is chosen, by the dialog or a drop.
    void OpenFile(const QString& path);
    // Runs `work` on a worker thread, with the progress box after a while;
    // the trie and whatever `work` reads belong to it until it returns.
    void RunLong(QVector<TLongWork::TStep> steps, TLongWork::TCancel cancel,
                 const std::function<void(TWorkProgress&)>& work);
    // After a cancelled open: the set built again from the view's listing.
    void RestoreFromView();
    void ShowSkippedLines(std::size_t count, const QStringList& first);
    void Save(const QString& path);
    // The undo step of a bulk command: taken once the set has changed but
    // before the refresh, while the view still lists the set as it was (the
    // step takes that listing, no copy), and finished after the refresh,
    // also when the command failed part way.
    TPendingStep TakeUndoStep();
    void FinishUndoStep(TPendingStep& step);
    void RecordUndoStep(TUndoStep::TKind kind, std::string_view word);
    void UndoRedo(bool undo);

    std::unique_ptr<TDialogs> dialogs_;
    std::unique_ptr<TTrie> trie_;
    QString currentFile_;
    TMemoryBudget memory_;
    // The node limit LimitNodesToMemory() set last, and a lower one set on
    // the set from outside (tests do), which it keeps.
    std::size_t memoryLimit_ = static_cast<std::size_t>(-1);
    std::size_t outsideLimit_ = static_cast<std::size_t>(-1);
    bool busy_ = false;  // long work runs
    TUndoHistory history_;
    TUndoActions* undoActions_ = nullptr;
};

}  // namespace wordtrie
