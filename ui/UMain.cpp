#include "UMain.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <new>

#include "LineView.h"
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

// The upper half of Windows-1251, the code page of Russian word lists.
QString FromWindows1251(const QByteArray& bytes) {
    static constexpr char16_t kHigh[128] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
        0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
        0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
        0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
        0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80)
            text += QChar(b);
        else if (b < 0xC0)
            text += QChar(kHigh[b - 0x80]);
        else
            text += QChar(static_cast<char16_t>(0x0410 + (b - 0xC0)));  // А..я in order
    }
    return text;
}

// A line as the user can read it, whatever its bytes: UTF-8 when it is,
// Windows-1251 otherwise; control and invisible format characters as
// escapes; long lines shortened.
QString Readable(std::string_view bytes) {
    constexpr qsizetype kMaxShown = 40;
    const QByteArray raw(
        bytes.data(), static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), 4 * kMaxShown)));
    // Where the line was cut, a character cut in two is no error: the
    // stateful decoder keeps its first bytes back.
    const bool cut = static_cast<std::size_t>(raw.size()) < bytes.size();
    QStringDecoder utf8(QStringDecoder::Utf8,
                        cut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    QString text = utf8(raw);
    if (utf8.hasError()) text = FromWindows1251(raw);
    QString out;
    for (QChar ch : text) {
        if (out.size() >= kMaxShown) {
            out += QChar(0x2026);
            break;
        }
        const QChar::Category category = ch.category();
        if (ch.unicode() < 0x100 && (category == QChar::Other_Control))
            out += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
        else if (category == QChar::Other_Control || category == QChar::Other_Format ||
                 ch.unicode() == 0x2028 || ch.unicode() == 0x2029)
            out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    if (out.size() < kMaxShown + 1 && cut) out += QChar(0x2026);
    return out;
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

template <typename Command>
void TMainFrm::Run(Command&& command) {
    QString error;
    try {
        command();
        return;
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    dialogs_->ShowError(WithFullStop(error));
}

void TMainFrm::Refresh(std::optional<std::string_view> word) {
    TWaitCursor wait;
    trie_->ShowIn(OutputMemo->Lines());
    if (!word) return OutputMemo->ScrollToLine(0);
    // The listing is sorted: where the word is, or where it would go.
    const TStringList& list = OutputMemo->List();
    std::size_t lo = 0, hi = list.Count();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (list.Get(mid) < *word)
            lo = mid + 1;
        else
            hi = mid;
    }
    OutputMemo->EnsureLineVisible(std::min(lo, list.Count() ? list.Count() - 1 : 0));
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
        bool added = false;
        if (word) {
            TWaitCursor wait;
            added = !trie_->Contains(*word);
            trie_->Add(*word);
        }
        if (added) RecordUndoStep(TUndoStep::TKind::Add, *word);
        Refresh(word ? std::optional<std::string_view>(*word) : std::nullopt);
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
        }
        Refresh(word ? std::optional<std::string_view>(*word) : std::nullopt);
    });
}

void TMainFrm::MainBtnClick() {
    Run([this] {
        TPendingStep undo = BeginUndoStep();
        {
            TWaitCursor wait;
            trie_->FindWords();
            Refresh();
        }
        FinishUndoStep(undo);
    });
}

void TMainFrm::ClearBtnClick() {
    Run([this] {
        TPendingStep undo = BeginUndoStep();
        {
            TWaitCursor wait;
            trie_->Clear();
            Refresh();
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

void TMainFrm::OpenFile(const QString& path) {
    TLoadReport report;
    QStringList skipped;
    TPendingStep undo;
    {
        TWaitCursor wait;
        // Read all before changing anything: a failing read changes nothing.
        QByteArray bytes = ReadWordListFile(path);
        undo = BeginUndoStep(true);
        TStrings& lines = OutputMemo->Lines();
        bool loading = false;
        const bool wasEmpty = trie_->NodeCount() == 1;
        try {
            lines.Clear();
            AppendLines(View(bytes), lines);
            bytes = QByteArray();  // the lines hold the text now: not kept through the load
            loading = true;
            report = trie_->LoadFrom(lines);
            for (std::size_t index : report.firstSkipped)
                skipped << QStringLiteral("строка %1: «%2»")
                               .arg(index + 1)
                               .arg(Readable(lines.Get(index)));
        } catch (...) {
            // A load cut short leaves part of the new words: saving them to
            // the file opened before would overwrite it, so it is forgotten,
            // unless the set is still what it was.
            if (loading && !(wasEmpty && trie_->NodeCount() == 1)) currentFile_.clear();
            Refresh();             // the view shows the set again, whatever came of it
            FinishUndoStep(undo);  // Ctrl+Z brings the set before back
            throw;
        }
        Refresh();
    }
    // Saving to the file would drop the skipped lines from it: then the
    // next save asks for a name instead.
    currentFile_ = report.skipped == 0 ? path : QString();
    FinishUndoStep(undo);
    if (report.skipped > 0) ShowSkippedLines(report.skipped, skipped);
}

void TMainFrm::OpenNamedFile(const QString& path) {
    Run([this, &path] { OpenFile(path); });
}

// --- Undo and redo -----------------------------------------------------------

TPendingStep TMainFrm::BeginUndoStep(bool take) {
    return take ? history_.Take(*OutputMemo, currentFile_)
                : history_.Begin(OutputMemo->List(), currentFile_);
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
            Refresh();
            throw;
        }
        // After a bulk step the view holds the set's listing already: the
        // refresh would list the same lines again.
        if (result.listed) return OutputMemo->ScrollToLine(0);
        Refresh(result.word ? std::optional<std::string_view>(*result.word) : std::nullopt);
    });
}

void TMainFrm::ShowSkippedLines(std::size_t count, const QStringList& first) {
    QString text =
        QStringLiteral(
            "Пропущено строк: %1. Слово должно состоять только из строчных латинских букв (a-z).")
            .arg(count);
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
    WriteWordListFile(path, OutputMemo->Lines());
}

void TMainFrm::SaveBtnClick() {
    Run([this] {
        if (!currentFile_.isEmpty()) return Save(currentFile_);
        if (const std::optional<QString> path = dialogs_->ChooseSaveFile()) Save(*path);
    });
}

// --- Drag and drop -----------------------------------------------------------

void TMainFrm::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedFile(event->mimeData())) event->acceptProposedAction();
}

void TMainFrm::dragMoveEvent(QDragMoveEvent* event) {
    if (DroppedFile(event->mimeData())) event->acceptProposedAction();
}

void TMainFrm::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = DroppedFile(event->mimeData());
    if (!path) return event->ignore();
    event->acceptProposedAction();
    // Not inside the drop: the boxes of the open must not hold up the
    // program the file came from, which waits for the drop to finish.
    QTimer::singleShot(0, this, [this, file = *path] { Run([this, &file] { OpenFile(file); }); });
}

}  // namespace wordtrie
