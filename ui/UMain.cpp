#include "UMain.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSessionManager>
#include <QTimer>
#include <QUrl>
#include <limits>
#include <new>

#include "Commands.h"
#include "Keys.h"
#include "LineView.h"
#include "LongWork.h"
#include "SaveTarget.h"
#include "Speech.h"
#include "Spoken.h"
#include "UndoActions.h"

namespace wordtrie {

namespace {

const QString kCancelledText = QStringLiteral("Отменено, набор слов прежний");

// Shows the wait cursor for as long as it lives.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Takes the wait cursor away for as long as it lives: a box that waits for
// the user does not show it.
class TNoWaitCursor {
public:
    TNoWaitCursor() : waiting_(QApplication::overrideCursor() != nullptr) {
        if (waiting_) QApplication::restoreOverrideCursor();
    }
    ~TNoWaitCursor() {
        if (waiting_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    TNoWaitCursor(const TNoWaitCursor&) = delete;
    TNoWaitCursor& operator=(const TNoWaitCursor&) = delete;

private:
    bool waiting_;
};

// One final full stop, as the error box shows every text.
QString WithFullStop(QString text) {
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

QString SkippedLinesText(const TNotice& notice) {
    QStringList first;
    for (const TNotice::TSkippedLine& line : notice.firstSkipped)
        first << QStringLiteral("строка %1: «%2»").arg(line.number).arg(line.text);
    // Grouped as the view's word count is: «233 491».
    const QString count =
        QLocale(QLocale::Russian).toString(static_cast<qulonglong>(notice.skipped));
    QString text = QStringLiteral("Пропущено строк: %1. %2.")
                       .arg(count, NoticeTextOf(TNotice::TKind::NotLatin));
    text += QStringLiteral("\n\n%1:\n%2")
                .arg(notice.skipped > static_cast<std::size_t>(first.size())
                         ? QStringLiteral("Первые из них")
                         : QStringLiteral("Пропущенные строки"),
                     first.join(QLatin1Char('\n')));
    if (notice.opened)
        text += QStringLiteral(
            "\n\nЧтобы пропущенные строки не пропали из файла, он не запомнен: "
            "«Сохранить» спросит имя файла.");
    return text;
}

QString NoticeText(const TNotice& notice) {
    if (notice.kind == TNotice::TKind::SkippedLines) return SkippedLinesText(notice);
    // Grouped as the view's word count is.
    return NoticeTextOf(notice.kind)
        .replace(QLatin1String("{count}"),
                 QLocale(QLocale::Russian).toString(static_cast<qulonglong>(notice.count)));
}

// The long work of `job` as its box shows it, with the labels of its command.
TWorkBox BoxOf(const TLongJob& job) {
    const TCommand& command = CommandOf(job.command);
    TWorkBox box{{}, job.cancel, command.cancelling};
    for (const TLongJob::TStep& step : job.steps)
        box.steps.push_back({PhaseLabel(command, step.phase), step.end});
    return box;
}

// Screen readers see the form as a window (a frame), not as a plain area.
QAccessibleInterface* FormAccessibleFactory(const QString& className, QObject* object) {
    // Qt asks once for each class from the object's own up to QObject:
    // answer at the form's own.
    if (className != QLatin1StringView(TMainFrm::staticMetaObject.className())) return nullptr;
    // Qt owns the interfaces its factories make, and deletes them itself.
    if (auto* form = qobject_cast<TMainFrm*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

// The one local file that a drop carries, or nothing: several files, a
// folder, a remote address and plain text are not word lists to open.
std::optional<QString> DroppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return std::nullopt;
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty() || QFileInfo(path).isDir()) return std::nullopt;
    return path;
}

}  // namespace

TMainFrm::TMainFrm(std::unique_ptr<TDialogs> dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(FormAccessibleFactory);
        InstallButtonAccessibility();
        return true;
    }();
    (void)factoryInstalled;
    SetupUi(this);
    if (!dialogs_) dialogs_ = std::make_unique<TQtDialogs>(this);
    // Words may be as long as the store allows; the field's default limit
    // would cut a pasted word silently.
    WrdEdit->setMaxLength(std::numeric_limits<int>::max());
    // A drop on the field would be a drop on the window: the window opens
    // files, and the field takes no dropped text.
    WrdEdit->setAcceptDrops(false);
    setAcceptDrops(true);
    // Enter on a focused button presses it, as in a dialog.
    for (QPushButton* button : {AddBtn, DelBtn, OpenFileBtn, MainBtn, SaveBtn, ClearBtn})
        button->setAutoDefault(true);
    FormCreate();
    // Before the first command weighs its memory: the painting threads are
    // there, with their stacks.
    TLongWork::KeepPaintingThreads();
    // Every command on its button, menu item and keys (ui/Commands).
    InstallCommands(this);
    undoActions_ = new TUndoActions(document_->History(), CommandAction(this, "UndoAction"),
                                    CommandAction(this, "RedoAction"), WrdEdit);
    ShowSaveTarget(this);
    // The session ends as a close does: the unsaved set is not dropped
    // without a question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (!MayEndSession(manager.allowsInteraction())) manager.cancel();
        manager.release();
    });
    // Typing a word and Enter works at once.
    WrdEdit->setFocus();
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::FormCreate() {
    // The document empties the current file and makes the trie.
    TDocumentHost& host = *this;
    document_ = std::make_unique<TWordDocument>(OutputMemo->Lines(), host);
}

template <typename Command>
bool TMainFrm::Run(Command&& command) {
    // Input is dropped while long work runs, but a command queued before it
    // began may still come due.
    if (busy_) return false;
    // Where the next save goes, and whether the set is saved, after any
    // command, failed or not.
    const auto saveTarget = qScopeGuard([this] { ShowSaveTarget(this); });
    QString error;
    try {
        TWaitCursor wait;
        command();
        return true;
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    dialogs_->ShowError(WithFullStop(error));
    return false;
}

void TMainFrm::RunLong(const TLongJob& job, const std::function<void(TWorkProgress&)>& work) {
    TLongWork long_(this, BoxOf(job));
    const QScopedValueRollback busy(busy_, true);
    const QScopedValueRollback current(longWork_, &long_);
    // A close or a quit during the work cancelled it where it could: once
    // the command is over, the window closes, asking first about unsaved
    // words as any close does.
    const auto closeAfter = qScopeGuard([this, &long_] {
        if (long_.CloseWanted()) QTimer::singleShot(0, this, &QWidget::close);
    });
    try {
        long_.Run(work);
    } catch (const TCancelled&) {
        // A sighted user sees the list as it was; a screen reader hears it.
        Speak(this, kCancelledText);
        throw;
    }
}

void TMainFrm::Listed(const TLineChange& change) {
    // A «Не сохранять» holds for the set it was said of.
    dropAsked_ = false;
    OutputMemo->ShowChange(change);
}

void TMainFrm::Tell(const TNotice& notice) {
    const TNoWaitCursor box;
    dialogs_->ShowMessage(NoticeText(notice));
}

void TMainFrm::Did(const TOutcome& outcome) {
    ShowSaveTarget(this);
    if (outcome.kind == TOutcome::TKind::Saved) return Speak(this, SavedText(savingTo_));
    Speak(this, SpokenText(outcome));
}

void TMainFrm::AddBtnClick() {
    Run([this] { document_->Add(WrdEdit->text()); });
}

void TMainFrm::DelBtnClick() {
    Run([this] { document_->Delete(WrdEdit->text()); });
}

void TMainFrm::MainBtnClick() {
    Run([this] { document_->FindWords(); });
}

void TMainFrm::ClearBtnClick() {
    Run([this] { document_->Clear(); });
}

void TMainFrm::OpenFileBtnClick() {
    if (busy_) return;
    if (const std::optional<QString> path = dialogs_->ChooseOpenFile(document_->CurrentFile()))
        OpenNamedFile(*path);
}

void TMainFrm::OpenNamedFile(const QString& path) {
    Run([this, &path] { document_->Open(path); });
}

void TMainFrm::SaveBtnClick() {
    Save();
}

bool TMainFrm::Save() {
    if (busy_) return false;
    if (!document_->CurrentFile().isEmpty()) {
        const QString path = document_->CurrentFile();
        // Another program's words in the file are not written over unasked.
        if (document_->CurrentFileChangedOutside() && !dialogs_->AskOverwriteChanged(path))
            return false;
        savingTo_ = path;
        Run([this, &path] { document_->Save(path); });
    } else if (const std::optional<QString> path = dialogs_->ChooseSaveFile()) {
        savingTo_ = *path;
        Run([this, &path] { document_->Save(*path); });
    } else {
        return false;
    }
    // A save that wrote the file but could not confirm it is on the disk
    // tells so, and the set counts as saved.
    return !document_->IsModified();
}

void TMainFrm::FileWordsClick(const TCommand& command) {
    if (busy_) return;
    if (const std::optional<QString> path = dialogs_->ChooseOpenFile({}, command.Title()))
        Run([this, &path, &command] { ((*document_).*command.withFile)(*path); });
}

void TMainFrm::SaveCopyClick() {
    if (busy_) return;
    // Written as any save is; the current file stays where the next save
    // goes, and what it holds is what counts as saved.
    if (const std::optional<QString> path =
            dialogs_->ChooseCopyFile(CommandNamed("SaveCopyAction").Title())) {
        savingTo_ = *path;
        Run([this, &path] { document_->SaveCopy(*path); });
    }
}

bool TMainFrm::MayDrop() {
    if (dropAsked_ || !document_->IsModified()) return true;
    switch (dialogs_->AskSaveChanges()) {
        case TDialogs::TSaveAnswer::Save:
            return Save();
        case TDialogs::TSaveAnswer::Discard:
            dropAsked_ = true;
            return true;
        case TDialogs::TSaveAnswer::Cancel:
            return false;
    }
    return false;
}

bool TMainFrm::MayEndSession(bool mayAsk) {
    if (!mayAsk) return true;
    if (busy_ && longWork_) {
        // The session does not wait for the command to come back: the work
        // ends now, and the set is what the listing shows, which a save
        // writes. The window closes after the command.
        longWork_->Finish();
        const QScopedValueRollback notBusy(busy_, false);
        const QScopedValueRollback<TLongWork*> current(longWork_, nullptr);
        return MayDrop();
    }
    return MayDrop();
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    // During long work the close waits for it (TLongWork).
    if (busy_ || !MayDrop()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TMainFrm::UndoClick() {
    Run([this] { document_->Undo(); });
}

void TMainFrm::RedoClick() {
    Run([this] { document_->Redo(); });
}

void TMainFrm::HelpClick() {
    ShowHelp(this);
}

void TMainFrm::QuitClick() {
    close();
}

void TMainFrm::FindInListClick() {
    OutputMemo->BeginKeyboardSearch();
}

// --- Drag and drop -----------------------------------------------------------

namespace {

// Takes a drop as a copy: a file manager may delete the original after a
// move. A source that offers no copy is refused.
bool TakeAsCopy(QDropEvent* event) {
    if (!DroppedFile(event->mimeData()) || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

}  // namespace

void TMainFrm::dragEnterEvent(QDragEnterEvent* event) {
    TakeAsCopy(event);
}

void TMainFrm::dragMoveEvent(QDragMoveEvent* event) {
    TakeAsCopy(event);
}

void TMainFrm::dropEvent(QDropEvent* event) {
    if (!TakeAsCopy(event)) return;
    const std::optional<QString> path = DroppedFile(event->mimeData());
    // Not inside the drop: the boxes of the open must not hold up the
    // program the file came from, which waits for the drop to finish.
    QTimer::singleShot(0, this, [this, file = *path] { OpenNamedFile(file); });
}

}  // namespace wordtrie
