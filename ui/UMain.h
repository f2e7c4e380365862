#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "Dialogs.h"
#include "MainFrmLayout.h"
#include "WordDocument.h"

namespace wordtrie {

class TLongWork;
struct TCommand;
class TUndoActions;

// The main window: the word set on the left, the word field and the
// commands on the right. Each command asks the document to do it, and the
// view shows what the document lists; long work, boxes and dialogs are the
// window's.
class TMainFrm : public QWidget, public TMainFrmLayout, private TDocumentHost {
    Q_OBJECT

public:
    // Without `dialogs`, the real message boxes and file dialogs are used.
    explicit TMainFrm(std::unique_ptr<TDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~TMainFrm() override;

    TWordDocument& Document() { return *document_; }

    // Opens `path` as the open command does once a file is chosen: for a
    // file named on the command line.
    void OpenNamedFile(const QString& path);
    // A command of the document on the words of a file, chosen first in a
    // dialog: the union, the difference and the common words.
    void FileWordsClick(const TCommand& command);

public slots:
    void AddBtnClick();
    void DelBtnClick();
    void MainBtnClick();
    void ClearBtnClick();
    void OpenFileBtnClick();
    void SaveBtnClick();
    void UndoClick();
    void RedoClick();
    void SaveCopyClick();
    void HelpClick();
    // Closes the window as its close button does: unsaved words are asked
    // about first.
    void QuitClick();
    // To the list, to search as the letters are typed.
    void FindInListClick();

    // Before the desktop session ends: asks, as a close does, whether to save
    // the unsaved set; false when the user chose to stay. Long work is
    // cancelled where it may be, or waited for, first. Without `mayAsk` (the
    // session allows no question) nothing is asked, and the words stay
    // unsaved.
    bool MayEndSession(bool mayAsk);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // TDocumentHost: long work on a worker thread with the progress box
    // after a while, the view told what changed, and the message boxes.
    void RunLong(const TLongJob& job, const std::function<void(TWorkProgress&)>& work) override;
    void Listed(const TLineChange& change) override;
    void Tell(const TNotice& notice) override;
    // What the command did, to a screen reader: sighted users see it in the
    // list.
    void Did(const TOutcome& outcome) override;

    void FormCreate();
    // Runs one command of the document under the wait cursor; an error it
    // raises is shown in the error box and the program goes on. Nothing
    // escapes into the event loop, and nothing starts while long work runs.
    // True when it went through.
    template <typename Command>
    bool Run(Command&& command);
    // Saves as the save command does: to the current file, or to one chosen
    // in the dialog. True when the set is saved.
    bool Save();
    // Asks whether to save the set, when it is unsaved: false when the user
    // would rather keep it here, or its save failed.
    bool MayDrop();

    std::unique_ptr<TDialogs> dialogs_;
    std::unique_ptr<TWordDocument> document_;
    bool busy_ = false;              // long work runs
    TLongWork* longWork_ = nullptr;  // while it runs
    bool dropAsked_ = false;         // the user chose not to save: no second question
    QString savingTo_;               // the file the last save wrote, for what is spoken
    TUndoActions* undoActions_ = nullptr;
};

}  // namespace wordtrie
