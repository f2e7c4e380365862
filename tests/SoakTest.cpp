// A long run of random user actions on the real window, against the set
// model: words typed and pasted, every button by mouse and by key, Enter in
// the field, the file shortcuts, opens and saves through the dialog seam,
// dropped files, undo and redo, and another program writing the files. After
// every action the view, the current file, the boxes shown and the questions
// asked, the steps to undo and redo, and every file on disk must be what the
// model says.
//
// WORDTRIE_SOAK_SEED and WORDTRIE_SOAK_ACTIONS replay a run; a failure
// prints both, with the number of the action that failed.
#include <fcntl.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "LineView.h"
#include "ListingCheck.h"
#include "SetModel.h"
#include "UMain.h"
#include "UTrie.h"
#include "WindowTestSupport.h"

using wordtrie::model::TSetModel;

namespace {

constexpr unsigned long long kDefaultSeed = 20261216;
constexpr long long kDefaultActions = 10000;  // about 35 s here
// A guard against a run that has become far too slow, not a measurement:
// past it the run fails with its seed, rather than pass on fewer actions.
constexpr qint64 kMaxMilliseconds = 300000;
// Past this many words the next actions thin the set out.
constexpr std::size_t kManyWords = 300;
constexpr int kLongWord = 33000;  // above the line edit's default limit

const QString kNoWord = QStringLiteral("Слово не введено");
const QString kNotFound = QStringLiteral("Удаляемое слово не найдено");
const QString kNotLatin =
    QStringLiteral("Слово должно состоять только из строчных латинских букв (a-z)");

long long EnvNumber(const char* name, long long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtoll(text, nullptr, 10);
}

QString Trimmed(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

bool OnlyLatinLowercase(const QString& word) {
    for (QChar ch : word)
        if (ch < u'a' || ch > u'z') return false;
    return true;
}

QStringList ToQt(const std::vector<std::string>& words) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(words.size()));
    for (const std::string& w : words)
        out << QString::fromLatin1(w.data(), static_cast<qsizetype>(w.size()));
    return out;
}

QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QByteArray> ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// Text for a failure report: control characters as escapes, long text cut.
QString Printable(const QString& text) {
    QString out;
    for (QChar ch : text.left(40))
        out += ch.unicode() < 32 || ch.unicode() == 127
                   ? QStringLiteral("\\x%1").arg(ch.unicode(), 2, 16, QLatin1Char('0'))
                   : QString(ch);
    return text.size() > 40 ? out + QStringLiteral("...") : out;
}

// A box the action must show: the whole text, or how it begins.
struct TBox {
    QString text;
    bool whole = true;
    bool Matches(const QString& shown) const {
        return whole ? shown == text : shown.startsWith(text);
    }
};

enum class TTrigger { Mouse, EnterOnButton, SpaceOnButton, Shortcut };

}  // namespace

class SoakTest : public QObject, private TTestWindow {
    Q_OBJECT

    struct TAction {
        const char* name;
        int weight;
        void (SoakTest::*run)();
    };

    std::mt19937_64 rng_;
    std::unique_ptr<QTemporaryDir> dir_;
    TSetModel model_;
    QString currentFile_;
    // Every file the run made or saved, with the bytes it must hold.
    std::map<QString, QByteArray> files_;
    std::vector<QString> wordLists_;  // files whose lines are all proper words
    // The files that hold what the program last read from them or wrote to
    // them: a save to a current file not among them asks first.
    std::set<QString> known_;
    long long outsideWrites_ = 0;
    int overwritten_ = 0, keptOutside_ = 0;  // the answers to that question
    QString folder_;
    int nextName_ = 0;
    QString detail_;  // what the current action did, for a failure report
    QString justSaved_;
    QString notSaved_;  // a file a save was refused to write over

    // What the current action must show and ask.
    std::vector<TBox> messages_;
    std::vector<TBox> errors_;
    int saveDialogs_ = 0;
    QStringList openInitialNames_;
    QStringList changedQuestions_;

    // --- Random choices ---

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(int percent) { return Uniform(0, 99) < percent; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(Uniform(0, static_cast<int>(items.size()) - 1))];
    }

    // Few letters, some of them filtered ones, so repeats, prefixes and
    // survivors of Find words are all common.
    QString Letters(int minLength, int maxLength) {
        static const QString kLetters = QStringLiteral("abdeiknostyz");
        QString w;
        for (int n = Uniform(minLength, maxLength); n > 0; --n)
            w += kLetters[Uniform(0, static_cast<int>(kLetters.size()) - 1)];
        return w;
    }
    QString LongWord() {
        QString w(kLongWord, u'x');
        for (int i = 0; i < 64; ++i) w[Uniform(0, kLongWord - 1)] = Letters(1, 1)[0];
        return w;
    }
    // Characters with codes 0..32 that the field keeps and the trim removes.
    QString Blanks(int maxLength) {
        static const QString kBlanks = QStringLiteral(" \t\x01\x1f\x0b\x0c");
        QString s;
        for (int n = Uniform(0, maxLength); n > 0; --n)
            s += kBlanks[Uniform(0, static_cast<int>(kBlanks.size()) - 1)];
        return s;
    }
    QString Improper() {
        static const QStringList kBad = {
            QStringLiteral("A"),  QStringLiteral("Z"),    QStringLiteral("7"), QStringLiteral(" "),
            QStringLiteral("-"),  QStringLiteral("\x7f"), QStringLiteral("é"), QStringLiteral("к"),
            QStringLiteral("\t"), QStringLiteral("ÿ")};
        QString w = Letters(0, 5);
        w.insert(Uniform(0, static_cast<int>(w.size())), kBad[Uniform(0, kBad.size() - 1)]);
        return w;
    }
    QString StoredWord() {
        if (model_.Size() == 0) return Letters(1, 5);
        auto it = model_.Words().begin();
        std::advance(it, Uniform(0, static_cast<int>(model_.Size()) - 1));
        return QString::fromLatin1(it->data(), static_cast<qsizetype>(it->size()));
    }
    // What the user puts into the field before a word command.
    QString FieldText() {
        const int r = Uniform(0, 99);
        if (r < 30) return Letters(1, 5);
        if (r < 45) return StoredWord();
        if (r < 52) {
            const QString w = StoredWord();
            return w.left(Uniform(1, std::max<int>(1, static_cast<int>(w.size()) - 1)));
        }
        if (r < 58) return StoredWord() + Letters(1, 2);
        if (r < 72) return Blanks(3) + Letters(1, 5) + Blanks(3);
        if (r < 85) return Blanks(1) + Improper() + Blanks(1);
        if (r < 93) return Blanks(3);  // empty, or blanks and controls only
        if (r < 99) return Letters(6, 10);
        if (Chance(50)) return Blanks(1) + LongWord();
        return LongWord() + QStringLiteral("Q");
    }

    // --- Driving the window ---

    // Types short printable text key by key; anything else is pasted in.
    void PutInField(const QString& text) {
        QLineEdit* field = window->WrdEdit;
        const bool typeable =
            text.size() <= 12 && std::all_of(text.begin(), text.end(), [](QChar ch) {
                return ch.unicode() >= 32 && ch.unicode() < 127;
            });
        if (typeable && Chance(70)) {
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            if (text.isEmpty())
                QTest::keyClick(field, Qt::Key_Backspace);
            else
                QTest::keyClicks(field, text);
        } else {
            field->setText(text);
        }
        QCOMPARE(field->text(), text);
    }
    void Press(QPushButton* button, TTrigger trigger) {
        switch (trigger) {
            case TTrigger::Mouse:
                // On the button, or through the window as the window system
                // delivers a click.
                if (Chance(50))
                    QTest::mouseClick(button, Qt::LeftButton);
                else
                    ClickThroughWindow(button);
                break;
            case TTrigger::EnterOnButton:
                button->setFocus();
                QTest::keyClick(button, Chance(50) ? Qt::Key_Return : Qt::Key_Enter);
                break;
            case TTrigger::SpaceOnButton:
                button->setFocus();
                QTest::keyClick(button, Qt::Key_Space);
                break;
            case TTrigger::Shortcut: {
                // Anywhere in the window.
                const std::vector<QWidget*> anywhere = {window->WrdEdit, window->OutputMemo,
                                                        window->AddBtn, window->ClearBtn};
                // Shortcuts work only in the active window.
                QVERIFY2(window->isActiveWindow(),
                         "another window on the display has taken the focus: run the window "
                         "tests one at a time");
                QWidget* target = Pick(anywhere);
                target->setFocus();
                const Qt::Key key = button == window->OpenFileBtn ? Qt::Key_O : Qt::Key_S;
                // To the focused widget, or to the window that passes it on.
                if (Chance(50))
                    QTest::keyClick(target, key, Qt::ControlModifier);
                else
                    QTest::keyClick(window->windowHandle(), key, Qt::ControlModifier);
                break;
            }
        }
    }
    TTrigger ButtonTrigger() {
        const int r = Uniform(0, 99);
        if (r < 15) return TTrigger::EnterOnButton;
        if (r < 25) return TTrigger::SpaceOnButton;
        return TTrigger::Mouse;
    }

    QString Path(const QString& name) const { return QDir(dir_->path()).absoluteFilePath(name); }
    // A bounded set of names, so old files get overwritten and the folder
    // stays small.
    // Never the current file: a write there is another program's change,
    // which the save would ask about.
    QString NewPath() {
        QString path;
        do path = Path(QStringLiteral("f%1.txt").arg(nextName_++ % 200));
        while (path == currentFile_);
        return path;
    }

    // Another program writes `bytes` over the file, or after its text. Its
    // modification time is one of its own, a nanosecond past the last such
    // write: the memory file system's clock ticks coarsely, and a rewrite of
    // the same size in the same tick would look like no change at all.
    bool WriteFromOutside(const QString& path, const QByteArray& bytes, bool append = false) {
        QFile f(path);
        if (!f.open(append ? QIODevice::Append : QIODevice::WriteOnly) ||
            f.write(bytes) != bytes.size())
            return false;
        f.close();
        const long long n = ++outsideWrites_;
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {1000000000 + n / 1000000000, n % 1000000000}};
        if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0) return false;
        files_[path] = append ? files_[path] + bytes : bytes;
        known_.erase(path);
        return true;
    }

    // --- The word commands ---

    // The word of the field, or the box that refuses it.
    std::optional<std::string> ExpectWord(const QString& text) {
        const QString word = Trimmed(text);
        if (word.isEmpty()) {
            messages_.push_back({kNoWord});
            return std::nullopt;
        }
        if (!OnlyLatinLowercase(word)) {
            messages_.push_back({kNotLatin});
            return std::nullopt;
        }
        return word.toStdString();
    }
    void Add(bool byEnter) {
        const QString text = FieldText();
        detail_ = QStringLiteral("field %1 chars: %2").arg(text.size()).arg(Printable(text));
        PutInField(text);
        if (const auto word = ExpectWord(text)) model_.Add(*word);
        if (byEnter)
            QTest::keyClick(window->WrdEdit, Chance(50) ? Qt::Key_Return : Qt::Key_Enter);
        else
            Press(window->AddBtn, ButtonTrigger());
    }
    void AddByButton() { Add(false); }
    void AddByEnter() { Add(true); }
    void Delete() {
        const QString text = FieldText();
        detail_ = QStringLiteral("field %1 chars: %2").arg(text.size()).arg(Printable(text));
        PutInField(text);
        if (const auto word = ExpectWord(text)) {
            if (!model_.Contains(*word)) messages_.push_back({kNotFound});
            model_.Delete(*word);
        }
        Press(window->DelBtn, ButtonTrigger());
    }
    void FindWords() {
        model_.FindWords();
        Press(window->MainBtn, ButtonTrigger());
    }
    void Clear() {
        model_.Clear();
        Press(window->ClearBtn, ButtonTrigger());
    }

    // --- Files ---

    // The bytes of a word list as people and programs write them: any line
    // break, with or without a final one, a byte-order mark now and then,
    // empty lines, improper lines in two code pages.
    QByteArray RandomWordList() {
        const int kind = Uniform(0, 99);
        if (kind < 4) return {};
        if (kind < 7) return QByteArray(Chance(50) ? "\r\n" : "\n");
        static const std::vector<QByteArray> kBreaks = {"\r\n", "\r\n", "\n", "\r"};
        static const std::vector<QByteArray> kImproper = {" cat",
                                                          "dog ",
                                                          "Sky",
                                                          "ab1",
                                                          "\tby",
                                                          "t\xe5\xe0",
                                                          "\xd0\xba\xd0\xbe\xd1\x82",
                                                          "a b",
                                                          QByteArray("x\0y", 3),
                                                          "\xEF\xBB\xBF"
                                                          "by"};
        const bool mixedBreaks = Chance(20);
        const QByteArray& onlyBreak = Pick(kBreaks);
        QByteArray bytes = Chance(8) ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        const bool improper = Chance(30);
        // Mostly short lists, now and then a longer one or one long line.
        const int lines = Chance(10) ? Uniform(100, 300) : Uniform(1, 40);
        const int longLine = Chance(3) ? Uniform(0, lines - 1) : -1;
        for (int i = 0; i < lines; ++i) {
            const int r = Uniform(0, 99);
            if (i == longLine)
                bytes += LongWord().toLatin1();
            else if (r < 5)
                ;  // an empty line
            else if (improper && r < 15)
                bytes += Pick(kImproper);
            else if (r < 35 && model_.Size() > 0)
                bytes += StoredWord().toLatin1();
            else
                bytes += Letters(1, 6).toLatin1();
            bytes += mixedBreaks ? Pick(kBreaks) : onlyBreak;
        }
        if (Chance(30)) bytes.chop(onlyBreak.size());  // no final break
        if (Chance(10)) bytes += onlyBreak;            // one break too many
        return bytes;
    }

    // The open command once a file is chosen.
    void ExpectOpen(const QString& path) {
        const auto bytes = path == folder_ ? std::nullopt : ReadFile(path);
        if (!bytes) {
            errors_.push_back({QStringLiteral("Cannot open file \"%1\". ").arg(path), false});
            return;
        }
        const std::size_t skipped = model_.LoadFrom(
            wordtrie::model::SplitLines(std::string_view(bytes->constData(), bytes->size())));
        currentFile_ = skipped == 0 ? path : QString();
        known_.insert(path);
        if (skipped > 0)
            messages_.push_back({QStringLiteral("Пропущено строк: %1.").arg(skipped), false});
    }
    // A file to open, or nothing for a cancelled dialog.
    std::optional<QString> ChooseFileToOpen() {
        const int r = Uniform(0, 99);
        if (r < 10) return std::nullopt;
        if (r < 16) return Path(QStringLiteral("missing%1.txt").arg(nextName_++));  // never made
        if (r < 20) return folder_;
        if (r < 40 && !wordLists_.empty()) return Pick(wordLists_);
        const QString path = NewPath();
        if (!WriteFromOutside(path, RandomWordList())) {
            QTest::qFail("cannot write a word list for the run", __FILE__, __LINE__);
            return std::nullopt;
        }
        std::erase(wordLists_, path);
        return path;
    }
    void Open(TTrigger trigger) {
        const std::optional<QString> path = ChooseFileToOpen();
        if (QTest::currentTestFailed()) return;
        detail_ = path ? *path : QStringLiteral("cancelled");
        openInitialNames_ << currentFile_;
        dialogs->openAnswers.push_back(path);
        if (path) ExpectOpen(*path);
        Press(window->OpenFileBtn, trigger);
    }
    void OpenByButton() { Open(ButtonTrigger()); }
    void OpenByShortcut() { Open(TTrigger::Shortcut); }

    void Save(TTrigger trigger) {
        QString target = currentFile_;
        if (target.isEmpty()) {
            ++saveDialogs_;
            const int r = Uniform(0, 99);
            std::optional<QString> answer;
            if (r < 15)
                answer = std::nullopt;
            else if (r < 22)
                answer = folder_;
            else if (r < 50 && !files_.empty())
                answer = files_.begin()->first;  // over a file the run knows
            else
                answer = NewPath();
            dialogs->saveAnswers.push_back(answer);
            detail_ = answer ? *answer : QStringLiteral("cancelled");
            if (answer == folder_)
                errors_.push_back(
                    {QStringLiteral("Cannot create file \"%1\". ").arg(folder_), false});
            else if (answer)
                target = *answer;
        } else {
            detail_ = QStringLiteral("to the current file ") + target;
            // Another program wrote it since: asked, and on Отмена nothing
            // is written.
            if (!known_.contains(target)) {
                changedQuestions_ << target;
                const bool overwrite = Chance(50);
                dialogs->overwriteAnswers.push_back(overwrite);
                detail_ += overwrite ? QStringLiteral(", changed outside, overwritten")
                                     : QStringLiteral(", changed outside, kept");
                ++(overwrite ? overwritten_ : keptOutside_);
                if (!overwrite) {
                    notSaved_ = target;
                    target.clear();
                }
            }
        }
        if (!target.isEmpty()) {
            justSaved_ = target;
            known_.insert(target);
            files_[target] = Bytes(model_.Text());
            if (std::find(wordLists_.begin(), wordLists_.end(), target) == wordLists_.end())
                wordLists_.push_back(target);
        }
        Press(window->SaveBtn, trigger);
    }
    void SaveByButton() { Save(ButtonTrigger()); }
    void SaveByShortcut() { Save(TTrigger::Shortcut); }

    // A drop of `mime` on the window, as the drag and drop machinery
    // delivers it: an enter, and a drop once the enter has been accepted.
    bool Drop(const QMimeData& mime, bool evenIfRefused) {
        const QPoint at = window->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(window.get(), &enter);
        if (enter.isAccepted() || evenIfRefused) {
            QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &drop);
        }
        // The open runs once the drop is over.
        QCoreApplication::processEvents();
        return enter.isAccepted();
    }
    void DropOneFile() {
        std::optional<QString> path;
        while (!path && !QTest::currentTestFailed()) {
            path = ChooseFileToOpen();
            if (path == folder_) path.reset();
        }
        if (QTest::currentTestFailed()) return;
        detail_ = *path;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(*path)});
        ExpectOpen(*path);
        QVERIFY2(Drop(mime, false), "a drop of one local file is refused");
    }
    void DropRefused() {
        QMimeData mime;
        const int r = Uniform(0, 3);
        const QString someFile = files_.empty() ? NewPath() : files_.begin()->first;
        if (r == 0) {
            detail_ = QStringLiteral("two files");
            mime.setUrls({QUrl::fromLocalFile(someFile), QUrl::fromLocalFile(NewPath())});
        } else if (r == 1) {
            detail_ = QStringLiteral("a folder");
            mime.setUrls({QUrl::fromLocalFile(folder_)});
        } else if (r == 2) {
            detail_ = QStringLiteral("a remote file");
            mime.setUrls({QUrl(QStringLiteral("https://example.org/words.txt"))});
        } else {
            detail_ = QStringLiteral("plain text");
            mime.setText(QStringLiteral("sky\r\nby\r\n"));
        }
        QVERIFY2(!Drop(mime, true), "a drop that opens nothing is accepted");
    }

    // The words of a file join the set (Ctrl+Shift+O) or leave it (its menu
    // item); the current file stays.
    enum class TFileWords { In, Out, Common };
    void WordsOfAFile(TFileWords op) {
        const bool add = op == TFileWords::In;
        const std::optional<QString> path = ChooseFileToOpen();
        if (QTest::currentTestFailed()) return;
        detail_ = (add                     ? QStringLiteral("in: ")
                   : op == TFileWords::Out ? QStringLiteral("out: ")
                                           : QStringLiteral("common: ")) +
                  (path ? *path : QStringLiteral("cancelled"));
        openInitialNames_ << QString();
        dialogs->openAnswers.push_back(path);
        if (path) {
            const auto bytes = *path == folder_ ? std::nullopt : ReadFile(*path);
            if (!bytes) {
                errors_.push_back({QStringLiteral("Cannot open file \"%1\". ").arg(*path), false});
            } else {
                std::size_t skipped = 0, gone = 0;
                TSetModel inFile;
                for (const std::string& line : wordtrie::model::SplitLines(
                         std::string_view(bytes->constData(), bytes->size()))) {
                    if (!wordtrie::model::IsProper(line))
                        ++skipped;
                    else if (add)
                        model_.Add(line);
                    else if (op == TFileWords::Common)
                        inFile.Add(line);
                    else if (model_.Contains(line))
                        gone += model_.Delete(line) ? 1 : 0;
                }
                if (op == TFileWords::Common)
                    for (const std::string& word : model_.Listing())
                        if (!inFile.Contains(word)) gone += model_.Delete(word) ? 1 : 0;
                if (skipped > 0)
                    messages_.push_back(
                        {QStringLiteral("Пропущено строк: %1.").arg(skipped), false});
                if (!add)
                    messages_.push_back({QStringLiteral("Удалено слов: %1.")
                                             .arg(QLocale(QLocale::Russian)
                                                      .toString(static_cast<qulonglong>(gone)))});
            }
        }
        if (add) {
            window->WrdEdit->setFocus();
            QTest::keyClick(window->WrdEdit, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            auto* action = window->OutputMemo->findChild<QAction*>(
                op == TFileWords::Out ? "RemoveFromFileAction" : "KeepCommonWithFileAction");
            QVERIFY(action);
            action->trigger();
        }
    }
    void WordsOfAFileIn() { WordsOfAFile(TFileWords::In); }
    void WordsOfAFileOut() { WordsOfAFile(TFileWords::Out); }
    void WordsInCommonWithAFile() { WordsOfAFile(TFileWords::Common); }

    // An add or an open that runs out of memory part way: the box tells, and
    // the set, the current file and the history stay as they were.
    void OutOfMemory() {
        const std::size_t before = model_.NodeCount();
        const std::size_t limit = before + static_cast<std::size_t>(Uniform(0, 12));
        window->Document().SetMemoryBudget(wordtrie::TMemoryBudget::ForNodes(limit - before));
        detail_ = QStringLiteral("node limit %1").arg(limit);
        if (Chance(50)) {
            const QString word = Letters(1, 12);
            PutInField(word);
            TSetModel grown = model_;
            grown.Add(word.toStdString());
            if (grown.NodeCount() > limit)
                errors_.push_back({QStringLiteral("Out of memory.")});
            else
                model_ = grown;
            Press(window->AddBtn, TTrigger::Mouse);
        } else {
            const QString path = NewPath();
            QByteArray bytes;
            for (int n = Uniform(1, 20); n > 0; --n) bytes += Letters(1, 6).toLatin1() + "\r\n";
            QVERIFY(WriteFromOutside(path, bytes));
            std::erase(wordLists_, path);
            openInitialNames_ << currentFile_;
            dialogs->openAnswers.push_back(path);
            // The new set must fit in the nodes; the old one is built again
            // when it does not.
            TSetModel loaded = model_;
            loaded.LoadFrom(
                wordtrie::model::SplitLines(std::string_view(bytes.constData(), bytes.size())));
            if (loaded.NodeCount() > limit) {
                errors_.push_back({QStringLiteral("Out of memory.")});
            } else {
                model_ = loaded;
                currentFile_ = path;
                known_.insert(path);
            }
            Press(window->OpenFileBtn, TTrigger::Mouse);
        }
        window->Document().SetMemoryBudget(wordtrie::TMemoryBudget());
    }

    // Another program writes a file, mostly the current one: a few words
    // after its text, or a new text over it. The set and the view stay; the
    // next save to that file asks first.
    void WriteFromAnotherProgram() {
        QString path = currentFile_;
        if (path.isEmpty() || Chance(20)) {
            if (files_.empty()) return;
            auto it = files_.begin();
            std::advance(it, Uniform(0, static_cast<int>(files_.size()) - 1));
            path = it->first;
        }
        static const std::vector<QByteArray> kBreaks = {"\r\n", "\n"};
        const bool append = Chance(60);
        QByteArray bytes;
        if (append) {
            const QByteArray& lineBreak = Pick(kBreaks);
            // Begun on a line of its own, as an editor that adds lines does.
            const QByteArray& old = files_[path];
            if (!old.isEmpty() && !old.endsWith('\n') && !old.endsWith('\r')) bytes += lineBreak;
            for (int n = Uniform(1, 4); n > 0; --n) bytes += Letters(1, 6).toLatin1() + lineBreak;
        } else {
            bytes = RandomWordList();
            std::erase(wordLists_, path);
        }
        detail_ = QStringLiteral("%1 %2 bytes to %3")
                      .arg(append ? QStringLiteral("appended") : QStringLiteral("wrote"))
                      .arg(bytes.size())
                      .arg(path);
        QVERIFY2(WriteFromOutside(path, bytes, append), qPrintable(path));
    }

    // --- Undo and redo, against the model's own history ---

    // A state of the model: every word followed by '\n', and the file.
    struct TModelState {
        std::string words;
        QString file;
        bool operator==(const TModelState&) const = default;
    };
    std::vector<TModelState> undo_;
    std::vector<TModelState> redo_;
    bool historyActed_ = false;  // the action was an undo or a redo

    TModelState ModelState() const {
        TModelState state{{}, currentFile_};
        for (const std::string& w : model_.Listing()) state.words += w + '\n';
        return state;
    }
    void SetModelState(const TModelState& state) {
        model_ = TSetModel();
        for (std::size_t at = 0; at < state.words.size();) {
            const std::size_t end = state.words.find('\n', at);
            model_.Add(std::string_view(state.words).substr(at, end - at));
            at = end + 1;
        }
        currentFile_ = state.file;
    }
    // After any other action: a command that changed the set or the file
    // made a step, and dropped what could be redone.
    void RecordModelStep(const TModelState& before) {
        if (historyActed_ || before == ModelState()) return;
        undo_.push_back(before);
        redo_.clear();
    }
    // Ctrl+Z, Ctrl+Shift+Z or Ctrl+Y wherever the focus is.
    void UndoRedoKey(bool undo) {
        historyActed_ = true;
        std::vector<TModelState>& from = undo ? undo_ : redo_;
        std::vector<TModelState>& to = undo ? redo_ : undo_;
        detail_ = QStringLiteral("%1 steps to take").arg(from.size());
        if (!from.empty()) {
            to.push_back(ModelState());
            SetModelState(from.back());
            from.pop_back();
        }
        const std::vector<QWidget*> anywhere = {window->WrdEdit, window->OutputMemo,
                                                window->MainBtn};
        QWidget* target = Pick(anywhere);
        target->setFocus();
        const QString text = window->WrdEdit->text();
        if (undo)
            QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
        else if (Chance(50))
            QTest::keyClick(target, Qt::Key_Y, Qt::ControlModifier);
        else
            QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window->WrdEdit->text(), text);  // the field's typing is not undone
    }
    // An undo whose set needs more nodes than the memory leaves: nothing
    // changes, not even the history, and the box tells.
    void UndoOutOfMemory() {
        historyActed_ = true;
        const std::size_t live = model_.NodeCount();
        const std::size_t limit = live + static_cast<std::size_t>(Uniform(0, 12));
        detail_ = QStringLiteral("node limit %1, %2 steps").arg(limit).arg(undo_.size());
        if (!undo_.empty()) {
            const TModelState now = ModelState();
            SetModelState(undo_.back());
            const bool fits = model_.NodeCount() <= limit;
            SetModelState(now);
            if (fits) {
                redo_.push_back(now);
                SetModelState(undo_.back());
                undo_.pop_back();
            } else {
                errors_.push_back({QStringLiteral("Out of memory.")});
            }
        }
        window->Document().SetMemoryBudget(wordtrie::TMemoryBudget::ForNodes(limit - live));
        QTest::keyClick(window->WrdEdit, Qt::Key_Z, Qt::ControlModifier);
        window->Document().SetMemoryBudget(wordtrie::TMemoryBudget());
    }
    void Undo() { UndoRedoKey(true); }
    void Redo() { UndoRedoKey(false); }
    void VerifyHistory() {
        QCOMPARE(window->Document().History().UndoCount(), undo_.size());
        QCOMPARE(window->Document().History().RedoCount(), redo_.size());
    }

    const std::vector<TAction>& Actions() {
        static const std::vector<TAction> actions = {
            {"add by button", 20, &SoakTest::AddByButton},
            {"add by Enter in the field", 10, &SoakTest::AddByEnter},
            {"delete", 22, &SoakTest::Delete},
            {"find words", 4, &SoakTest::FindWords},
            {"clear", 2, &SoakTest::Clear},
            {"open by button", 10, &SoakTest::OpenByButton},
            {"save by button", 10, &SoakTest::SaveByButton},
            {"open by Ctrl+O", 4, &SoakTest::OpenByShortcut},
            {"save by Ctrl+S", 4, &SoakTest::SaveByShortcut},
            {"drop one file", 4, &SoakTest::DropOneFile},
            {"drop refused", 2, &SoakTest::DropRefused},
            {"out of memory", 1, &SoakTest::OutOfMemory},
            {"words of a file in", 3, &SoakTest::WordsOfAFileIn},
            {"words of a file out", 3, &SoakTest::WordsOfAFileOut},
            {"words in common with a file", 2, &SoakTest::WordsInCommonWithAFile},
            {"undo out of memory", 1, &SoakTest::UndoOutOfMemory},
            {"another program writes a file", 4, &SoakTest::WriteFromAnotherProgram},
            {"undo", 8, &SoakTest::Undo},
            {"redo", 4, &SoakTest::Redo},
        };
        return actions;
    }
    const TAction& NextAction() {
        // A big set is thinned out first, so every action stays cheap.
        if (model_.Size() > kManyWords) return Actions()[Chance(50) ? 4 : 3];
        int total = 0;
        for (const TAction& a : Actions()) total += a.weight;
        int r = Uniform(0, total - 1);
        for (const TAction& a : Actions()) {
            if (r < a.weight) return a;
            r -= a.weight;
        }
        return Actions().front();
    }

    // --- The checks after every action ---

    static void CompareBoxes(const QStringList& shown, const std::vector<TBox>& expected,
                             const char* kind) {
        QStringList wanted;
        for (const TBox& b : expected) wanted << b.text + (b.whole ? "" : "...");
        const QString what = QStringLiteral("%1 shown: [%2], expected: [%3]")
                                 .arg(QLatin1String(kind), shown.join(" | "), wanted.join(" | "));
        bool same = shown.size() == static_cast<qsizetype>(expected.size());
        for (std::size_t i = 0; same && i < expected.size(); ++i)
            same = expected[i].Matches(shown[static_cast<qsizetype>(i)]);
        QVERIFY2(same, qPrintable(what));
    }
    std::size_t mostWords_ = 0;
    int boxes_ = 0;
    int errorBoxes_ = 0;

    void Verify() {
        mostWords_ = std::max(mostWords_, model_.Size());
        boxes_ += static_cast<int>(messages_.size());
        errorBoxes_ += static_cast<int>(errors_.size());
        QCOMPARE(Shown(*window), ToQt(model_.Listing()));
        // Kept line by line, the view's lines are still what a walk lists.
        const std::string stale =
            wordtrie::ListingDiffers(window->Document().Trie(), window->OutputMemo->Lines());
        QVERIFY2(stale.empty(), stale.c_str());
        if constexpr (wordtrie::kPoolChecks) {
            // The tree's own rules, where the sanitizers run anyway.
            const std::string broken = window->Document().Trie().Verify();
            QVERIFY2(broken.empty(), broken.c_str());
        }
        QCOMPARE(window->Document().CurrentFile(), currentFile_);
        CompareBoxes(dialogs->messages, messages_, "messages");
        CompareBoxes(dialogs->errors, errors_, "errors");
        QCOMPARE(dialogs->changedQuestions, changedQuestions_);
        QVERIFY2(dialogs->overwriteAnswers.empty(),
                 "a question the action should have asked was not");
        QCOMPARE(dialogs->saveDialogs, saveDialogs_);
        QCOMPARE(dialogs->openInitialNames, openInitialNames_);
        QVERIFY2(dialogs->openAnswers.empty() && dialogs->saveAnswers.empty(),
                 "a dialog the action should have shown was not");
        if (!justSaved_.isEmpty()) {
            // The file holds the listing, byte for byte.
            const auto onDisk = ReadFile(justSaved_);
            QVERIFY2(onDisk.has_value(), qPrintable(justSaved_ + " was not written"));
            QCOMPARE(*onDisk, files_[justSaved_]);
            justSaved_.clear();
        }
        if (!notSaved_.isEmpty()) {
            // As the other program left it.
            QCOMPARE(ReadFile(notSaved_).value_or("<unreadable>"), files_[notSaved_]);
            notSaved_.clear();
        }
        dialogs->messages.clear();
        dialogs->errors.clear();
        dialogs->openInitialNames.clear();
        openInitialNames_.clear();
        dialogs->changedQuestions.clear();
        changedQuestions_.clear();
        messages_.clear();
        errors_.clear();
    }
    void VerifyFiles() {
        for (const auto& [path, bytes] : files_) {
            const auto onDisk = ReadFile(path);
            QVERIFY2(onDisk.has_value(), qPrintable(path));
            QVERIFY2(*onDisk == bytes, qPrintable(QStringLiteral("%1 holds %2 bytes, expected %3")
                                                      .arg(path)
                                                      .arg(onDisk->size())
                                                      .arg(bytes.size())));
        }
    }

private slots:
    void soak() {
        const auto seed =
            static_cast<unsigned long long>(EnvNumber("WORDTRIE_SOAK_SEED", kDefaultSeed));
        const long long actions = EnvNumber("WORDTRIE_SOAK_ACTIONS", kDefaultActions);
        rng_.seed(seed);
        // Saves sync to disk; on a memory file system that costs nothing.
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        dir_ =
            shm.isDir() && shm.isWritable()
                ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/wordtrie-soak-XXXXXX"))
                : std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        folder_ = Path(QStringLiteral("folder.txt"));
        QVERIFY(QDir().mkdir(folder_));
        QVERIFY(Create());

        std::map<std::string, int> counts;
        QElapsedTimer clock;
        clock.start();
        long long done = 0;
        for (; done < actions; ++done) {
            if (clock.elapsed() > kMaxMilliseconds)
                QFAIL(
                    qPrintable(QStringLiteral("The soak ran for over %1 s and did %2 of %3 actions "
                                              "(WORDTRIE_SOAK_SEED=%4): it has become too slow.")
                                   .arg(kMaxMilliseconds / 1000)
                                   .arg(done)
                                   .arg(actions)
                                   .arg(seed)));
            const TAction& action = NextAction();
            ++counts[action.name];
            detail_.clear();
            const TModelState before = ModelState();
            historyActed_ = false;
            (this->*action.run)();
            QCoreApplication::processEvents();
            RecordModelStep(before);
            if (!QTest::currentTestFailed()) Verify();
            if (!QTest::currentTestFailed()) VerifyHistory();
            if (!QTest::currentTestFailed() && done % 1000 == 0) VerifyFiles();
            if (QTest::currentTestFailed()) {
                qWarning(
                    "The soak failed at action %lld (%s; %s). Replay with "
                    "WORDTRIE_SOAK_SEED=%llu WORDTRIE_SOAK_ACTIONS=%lld.",
                    done, action.name, qPrintable(detail_), seed, done + 1);
                return;
            }
        }
        VerifyFiles();
        QString summary;
        for (const auto& [name, n] : counts)
            summary += QStringLiteral(" %1: %2;").arg(name.c_str()).arg(n);
        qInfo(
            "Soak: seed %llu, %lld actions in %.1f s; up to %zu words; %d message and %d error "
            "boxes; %zu files; a file changed outside: %d saves over it, %d kept it.%s",
            seed, done, clock.elapsed() / 1000.0, mostWords_, boxes_, errorBoxes_, files_.size(),
            overwritten_, keptOutside_, qPrintable(summary));
    }
    void cleanupTestCase() {
        Destroy();
        dir_.reset();
    }
};

QTEST_MAIN(SoakTest)
#include "SoakTest.moc"
