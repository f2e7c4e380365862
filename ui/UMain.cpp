#include "UMain.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <new>

#include "LineView.h"
#include "LongWork.h"
#include "SkippedLines.h"
#include "UTrie.h"
#include "UndoActions.h"
#include "WordListFile.h"

namespace wordtrie {

namespace {

const QString kNoWord = QStringLiteral("Слово не введено");
const QString kNotFound = QStringLiteral("Удаляемое слово не найдено");
const QString kNotLatin =
    QStringLiteral("Слово должно состоять только из строчных латинских букв (a-z)");
const QString kNoUndo = QStringLiteral(
    "Недостаточно памяти, чтобы запомнить эту команду для отмены: отменить её и прежние "
    "команды больше нельзя. Набор слов цел.");

// Shows the wait cursor for as long as it lives.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Removes leading and trailing characters with codes 0 to 32 only.
QString Trim(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

// One final full stop, as the error box shows every text.
QString WithFullStop(QString text) {
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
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
    connect(AddBtn, &QPushButton::clicked, this, &TMainFrm::AddBtnClick);
    connect(WrdEdit, &QLineEdit::returnPressed, this, &TMainFrm::AddBtnClick);
    connect(DelBtn, &QPushButton::clicked, this, &TMainFrm::DelBtnClick);
    connect(MainBtn, &QPushButton::clicked, this, &TMainFrm::MainBtnClick);
    connect(ClearBtn, &QPushButton::clicked, this, &TMainFrm::ClearBtnClick);
    connect(OpenFileBtn, &QPushButton::clicked, this, &TMainFrm::OpenFileBtnClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TMainFrm::SaveBtnClick);
    // The keys run the buttons themselves, wherever the focus is.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated,
            OpenFileBtn, &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), &QShortcut::activated, SaveBtn,
            &QPushButton::click);
    // Find: the view takes the keys, to search as they are typed.
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, OutputMemo,
            &TLineView::BeginKeyboardSearch);
    undoActions_ = new TUndoActions(history_, OutputMemo, WrdEdit);
    connect(undoActions_->Undo(), &QAction::triggered, this, &TMainFrm::UndoClick);
    connect(undoActions_->Redo(), &QAction::triggered, this, &TMainFrm::RedoClick);
    // Typing a word and Enter works at once.
    WrdEdit->setFocus();
    FormCreate();
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::FormCreate() {
    currentFile_.clear();
    trie_ = std::make_unique<TTrie>();
}

void TMainFrm::LimitNodesToMemory() {
    if (trie_->NodeLimit() != memoryLimit_) outsideLimit_ = trie_->NodeLimit();
    memoryLimit_ = std::min(outsideLimit_, memory_.NodeLimit(trie_->NodeCount()));
    trie_->SetNodeLimit(memoryLimit_);
}

template <typename Command>
void TMainFrm::Run(Command&& command) {
    // Nothing starts while long work runs: input is dropped then, but a
    // command queued before it began may still come due.
    if (busy_) return;
    QString error;
    try {
        LimitNodesToMemory();
        command();
        return;
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    dialogs_->ShowError(WithFullStop(error));
}

void TMainFrm::Refresh(const TLineChange& change) {
    TWaitCursor wait;
    trie_->ShowIn(OutputMemo->Lines());
    OutputMemo->ShowChange(change);
}

std::optional<std::string> TMainFrm::ReadWord() {
    const QString word = Trim(WrdEdit->text());
    if (word.isEmpty()) {
        dialogs_->ShowMessage(kNoWord);
        return std::nullopt;
    }
    // Characters beyond Latin-1 become '?', which is no letter either.
    const QByteArray bytes = word.toLatin1();
    if (!IsProperWord(View(bytes))) {
        dialogs_->ShowMessage(kNotLatin);
        return std::nullopt;
    }
    return bytes.toStdString();
}

void TMainFrm::AddBtnClick() {
    Run([this] {
        const auto word = ReadWord();
        if (!word) return Refresh(TLineChange::Nothing());
        bool added;
        {
            TWaitCursor wait;
            added = !trie_->Contains(*word);
            trie_->Add(*word);
        }
        if (added) RecordUndoStep(TUndoStep::TKind::Add, *word);
        Refresh(added ? TLineChange::Inserted(*word) : TLineChange::Nothing(*word));
    });
}

void TMainFrm::DelBtnClick() {
    Run([this] {
        const auto word = ReadWord();
        if (word) {
            // Delete() also takes a word that is only the beginning of
            // stored words as found; the user is told of any word that is
            // not in the set.
            bool found;
            {
                TWaitCursor wait;
                found = trie_->Contains(*word);
                if (found) trie_->Delete(*word);
            }
            if (found) RecordUndoStep(TUndoStep::TKind::Delete, *word);
            if (!found) dialogs_->ShowMessage(kNotFound);
            return Refresh(found ? TLineChange::Removed(*word) : TLineChange::Nothing(*word));
        }
        Refresh(TLineChange::Nothing());
    });
}

void TMainFrm::MainBtnClick() {
    Run([this] {
        TPendingStep undo;
        {
            TWaitCursor wait;
            RunLong({{QStringLiteral("Поиск слов…"), TWorkProgress::kScale}},
                    TLongWork::TCancel::No,
                    [this](TWorkProgress& progress) { trie_->FindWords(&progress); });
            undo = TakeUndoStep();
            Refresh(TLineChange::Filtered());
        }
        FinishUndoStep(undo);
    });
}

void TMainFrm::ClearBtnClick() {
    Run([this] {
        TPendingStep undo;
        {
            TWaitCursor wait;
            trie_->Clear();
            undo = TakeUndoStep();
            Refresh(TLineChange::Filtered());
        }
        FinishUndoStep(undo);
    });
}

void TMainFrm::OpenFileBtnClick() {
    Run([this] {
        if (const std::optional<QString> path = dialogs_->ChooseOpenFile(currentFile_))
            OpenFile(*path);
    });
}

void TMainFrm::RunLong(QVector<TLongWork::TStep> steps, TLongWork::TCancel cancel,
                       const std::function<void(TWorkProgress&)>& work) {
    TLongWork long_(this, std::move(steps), cancel);
    busy_ = true;
    try {
        long_.Run(work);
    } catch (...) {
        busy_ = false;
        throw;
    }
    busy_ = false;
}

void TMainFrm::OpenFile(const QString& path) {
    TLoadReport report;
    QStringList skipped;
    TPendingStep undo;
    {
        TWaitCursor wait;
        // The file's lines go to a list of their own: the view shows the set
        // as it was until the new one is built, and after a cancel the set is
        // built again from it.
        TStringList lines;
        TStringList shown;  // the new set's listing, built with it
        bool loading = false;
        const bool wasEmpty = trie_->IsEmpty();
        try {
            RunLong({{QStringLiteral("Чтение файла…"), 150},
                     {QStringLiteral("Разбор строк…"), 250},
                     {QStringLiteral("Загрузка слов…"), 980},
                     {QStringLiteral("Загрузка слов…"), TWorkProgress::kScale}},
                    TLongWork::TCancel::Yes, [&](TWorkProgress& progress) {
                        // Read all before changing anything: a failing read
                        // changes nothing.
                        QByteArray bytes = ReadWordListFile(path);
                        const auto ahead =
                            trie_->PrepareLoad(static_cast<std::size_t>(bytes.size()));
                        progress.Next();
                        if (progress.Cancelled()) throw TCancelled();
                        AppendLines(View(bytes), lines);
                        bytes = QByteArray();  // not kept through the load
                        progress.Next();
                        if (progress.Cancelled()) throw TCancelled();
                        loading = true;
                        report = trie_->LoadFrom(lines, &progress, &shown);
                        // Until the view changes, a cancel can still undo it.
                        progress.Next();
                        if (progress.Cancelled()) throw TCancelled();
                    });
            for (std::size_t index : report.firstSkipped)
                skipped << QStringLiteral("строка %1: «%2»")
                               .arg(index + 1)
                               .arg(Readable(lines.Get(index)));
        } catch (const TCancelled&) {
            if (loading) RestoreFromView();
            return;  // the set, the view and the current file as before
        } catch (...) {
            // A load cut short leaves part of the new words: saving them to
            // the file opened before would overwrite it, so it is forgotten,
            // unless the set is still what it was.
            if (loading) {
                // The view still lists the set before: the step takes it.
                undo = TakeUndoStep();
                if (!(wasEmpty && trie_->IsEmpty())) currentFile_.clear();
                Refresh(TLineChange::Reset());  // the view shows the set again, whatever came of it
                FinishUndoStep(undo);           // Ctrl+Z brings the set before back
            }
            throw;
        }
        lines.Clear();
        undo = TakeUndoStep();
        OutputMemo->SwapLines(shown);
        OutputMemo->ShowChange(TLineChange::Reset());
    }
    // Saving to the file would drop the skipped lines from it: then the
    // next save asks for a name instead.
    currentFile_ = report.skipped == 0 ? path : QString();
    FinishUndoStep(undo);
    if (report.skipped > 0) ShowSkippedLines(report.skipped, skipped);
}

void TMainFrm::RestoreFromView() {
    // The view still lists the set as it was before the open: sorted, so
    // it loads fast. The empty word stays through a load; it goes again if
    // the open brought it in.
    const TStrings& shown = OutputMemo->Lines();
    const bool hadEmptyWord = shown.Count() > 0 && shown.Get(0).empty();
    RunLong({{QStringLiteral("Отмена загрузки…"), TWorkProgress::kScale}}, TLongWork::TCancel::No,
            [&](TWorkProgress& progress) {
                trie_->LoadFrom(shown, &progress);
                if (!hadEmptyWord) trie_->Delete("");
            });
}

void TMainFrm::OpenNamedFile(const QString& path) {
    Run([this, &path] { OpenFile(path); });
}

// --- Undo and redo -----------------------------------------------------------

TPendingStep TMainFrm::TakeUndoStep() {
    return history_.Take(*OutputMemo, currentFile_);
}

void TMainFrm::FinishUndoStep(TPendingStep& step) {
    if (!history_.Commit(std::move(step), OutputMemo->List(), currentFile_))
        dialogs_->ShowMessage(kNoUndo);
}

void TMainFrm::RecordUndoStep(TUndoStep::TKind kind, std::string_view word) {
    if (!history_.RecordWord(kind, word, currentFile_, OutputMemo->List().TotalBytes()))
        dialogs_->ShowMessage(kNoUndo);
}

void TMainFrm::UndoClick() {
    UndoRedo(true);
}

void TMainFrm::RedoClick() {
    UndoRedo(false);
}

void TMainFrm::UndoRedo(bool undo) {
    if (!(undo ? history_.CanUndo() : history_.CanRedo())) return;
    Run([this, undo] {
        TWaitCursor wait;
        TUndoResult result;
        try {
            result = undo ? history_.Undo(*trie_, *OutputMemo, currentFile_)
                          : history_.Redo(*trie_, *OutputMemo, currentFile_);
        } catch (...) {
            Refresh(TLineChange::Reset());
            throw;
        }
        // After a bulk step the view holds the set's listing already: the
        // refresh would list the same lines again.
        if (result.listed) return OutputMemo->ShowChange(TLineChange::Reset());
        if (!result.word) return Refresh(TLineChange::Reset());
        Refresh(trie_->Contains(*result.word) ? TLineChange::Inserted(*result.word)
                                              : TLineChange::Removed(*result.word));
    });
}

void TMainFrm::ShowSkippedLines(std::size_t count, const QStringList& first) {
    QString text =
        QStringLiteral("Пропущено строк: %1. %2.").arg(QString::number(count), kNotLatin);
    text += QStringLiteral("\n\n%1:\n%2")
                .arg(count > static_cast<std::size_t>(first.size())
                         ? QStringLiteral("Первые из них")
                         : QStringLiteral("Пропущенные строки"),
                     first.join(QLatin1Char('\n')));
    text += QStringLiteral(
        "\n\nЧтобы пропущенные строки не пропали из файла, он не запомнен: "
        "«Сохранить» спросит имя файла.");
    dialogs_->ShowMessage(text);
}

void TMainFrm::Save(const QString& path) {
    TWaitCursor wait;
    // Only read while the window paints it.
    const TStrings& shown = OutputMemo->Lines();
    RunLong({{QStringLiteral("Сохранение файла…"), TWorkProgress::kScale}}, TLongWork::TCancel::No,
            [&](TWorkProgress& progress) {
                WriteWordListFile(path, shown, TTemporaryKind::UnnamedWherePossible, &progress);
            });
}

void TMainFrm::SaveBtnClick() {
    Run([this] {
        if (!currentFile_.isEmpty()) return Save(currentFile_);
        if (const std::optional<QString> path = dialogs_->ChooseSaveFile()) Save(*path);
    });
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
    QTimer::singleShot(0, this, [this, file = *path] { Run([this, &file] { OpenFile(file); }); });
}

}  // namespace wordtrie
