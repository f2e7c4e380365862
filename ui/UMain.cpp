#include "UMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <new>

#include "LineView.h"
#include "WordListFile.h"

namespace wordtrie {

namespace {

const QString kNoWord = QStringLiteral("Слово не введено");
const QString kNotFound = QStringLiteral("Удаляемое слово не найдено");
const QString kNotLatin =
    QStringLiteral("Слово должно состоять только из строчных латинских букв (a-z)");

// Shows the wait cursor for as long as it lives.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Removes leading and trailing characters with codes 0 to 32 only.
QString Trim(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

bool IsLatinLowercase(const QString& word) {
    return std::all_of(word.begin(), word.end(), [](QChar ch) { return ch >= u'a' && ch <= u'z'; });
}

// One final full stop, as the error box shows every text.
QString WithFullStop(QString text) {
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

// A line as the user can read it, whatever its bytes: UTF-8 when it is,
// Latin-1 otherwise, control characters as escapes, long lines shortened.
QString Readable(std::string_view bytes) {
    constexpr qsizetype kMaxShown = 40;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArray raw(
        bytes.data(), static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), 4 * kMaxShown)));
    QString text = utf8(raw);
    if (utf8.hasError()) text = QString::fromLatin1(raw);
    QString out;
    for (QChar ch : text) {
        if (out.size() >= kMaxShown) {
            out += QChar(0x2026);
            break;
        }
        if (ch.unicode() < 32 || ch.unicode() == 127)
            out += QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    if (out.size() < kMaxShown + 1 && static_cast<std::size_t>(raw.size()) < bytes.size())
        out += QChar(0x2026);
    return out;
}

}  // namespace

TMainFrm::TMainFrm(std::unique_ptr<TDialogs> dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs)) {
    SetupUi(this);
    if (!dialogs_) dialogs_ = std::make_unique<TQtDialogs>(this);
    connect(AddBtn, &QPushButton::clicked, this, &TMainFrm::AddBtnClick);
    connect(WrdEdit, &QLineEdit::returnPressed, this, &TMainFrm::AddBtnClick);
    connect(DelBtn, &QPushButton::clicked, this, &TMainFrm::DelBtnClick);
    connect(MainBtn, &QPushButton::clicked, this, &TMainFrm::MainBtnClick);
    connect(ClearBtn, &QPushButton::clicked, this, &TMainFrm::ClearBtnClick);
    connect(OpenFileBtn, &QPushButton::clicked, this, &TMainFrm::OpenFileBtnClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TMainFrm::SaveBtnClick);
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

void TMainFrm::Refresh() {
    TWaitCursor wait;
    trie_->ShowIn(OutputMemo->Lines());
}

std::optional<std::string> TMainFrm::ReadWord() {
    const QString word = Trim(WrdEdit->text());
    if (word.isEmpty()) {
        dialogs_->ShowMessage(kNoWord);
        return std::nullopt;
    }
    if (!IsLatinLowercase(word)) {
        dialogs_->ShowMessage(kNotLatin);
        return std::nullopt;
    }
    return word.toStdString();
}

void TMainFrm::AddBtnClick() {
    Run([this] {
        if (const auto word = ReadWord()) {
            TWaitCursor wait;
            trie_->Add(*word);
        }
        Refresh();
    });
}

void TMainFrm::DelBtnClick() {
    Run([this] {
        if (const auto word = ReadWord()) {
            bool found;
            {
                TWaitCursor wait;
                found = trie_->Delete(*word);
            }
            if (!found) dialogs_->ShowMessage(kNotFound);
        }
        Refresh();
    });
}

void TMainFrm::MainBtnClick() {
    Run([this] {
        TWaitCursor wait;
        trie_->FindWords();
        Refresh();
    });
}

void TMainFrm::ClearBtnClick() {
    Run([this] {
        TWaitCursor wait;
        trie_->Clear();
        Refresh();
    });
}

void TMainFrm::OpenFileBtnClick() {
    Run([this] {
        const std::optional<QString> path = dialogs_->ChooseOpenFile(currentFile_);
        if (!path) return;
        TLoadReport report;
        QStringList skipped;
        {
            TWaitCursor wait;
            // Read all before changing anything: a failing read changes nothing.
            const QByteArray bytes = ReadWordListFile(*path);
            TStrings& lines = OutputMemo->Lines();
            try {
                lines.Clear();
                AppendLines(
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                    lines);
                report = trie_->LoadFrom(lines);
                for (std::size_t index : report.firstSkipped)
                    skipped << QStringLiteral("строка %1: «%2»")
                                   .arg(index + 1)
                                   .arg(Readable(lines.Get(index)));
            } catch (...) {
                Refresh();  // the view shows the set again, whatever came of it
                throw;
            }
            Refresh();
        }
        // Saving to the file would drop the skipped lines from it: then the
        // next save asks for a name instead.
        currentFile_ = report.skipped == 0 ? *path : QString();
        if (report.skipped > 0) ShowSkippedLines(report.skipped, skipped);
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

}  // namespace wordtrie
