#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "LineChange.h"
#include "Listing.h"
#include "Outcome.h"
#include "TMemoryBudget.h"
#include "UTrie.h"
#include "UndoHistory.h"
#include "WordListFile.h"
#include "WorkProgress.h"

namespace wordtrie {

// Something the user is told, in a modal box, after which the command goes on.
struct TNotice {
    enum class TKind {
        NoWord,        // the typed word is empty
        NotLatin,      // the typed word has a character outside 'a'..'z'
        NotFound,      // the word to delete is not in the set
        UndoLost,      // no memory for the undo step: the history is gone
        SkippedLines,  // an open skipped lines that are not words
        WordsRemoved,  // words left the set by a file: `count` of them
    };
    struct TSkippedLine {
        std::size_t number;  // from 1
        QString text;        // readable, whatever its bytes
    };

    TNotice(TKind kind) : kind(kind) {}  // NOLINT: a kind alone is a notice

    TKind kind;
    std::size_t count = 0;
    // SkippedLines: how many, and the first of them; whether the lines were
    // the file opened, which is then not the current file.
    std::size_t skipped = 0;
    bool opened = true;
    QList<TSkippedLine> firstSkipped;
};

// What the document asks of whoever shows it: the window, or a test.
class TDocumentHost {
public:
    virtual ~TDocumentHost() = default;

    // Runs `work` to its end, which may take long; rethrows what it threw,
    // TCancelled when the user stopped it. Until it returns, `work` owns the
    // trie and whatever it reads.
    virtual void RunLong(const TLongJob& job, const std::function<void(TWorkProgress&)>& work) = 0;
    // The listing shows the set again, changed as `change` says.
    virtual void Listed(const TLineChange& change) = 0;
    // Returns once the user has read it.
    virtual void Tell(const TNotice& notice) = 0;
    // After a command that went through, whatever it changed.
    virtual void Did(const TOutcome& /*outcome*/) {}
};

// The word set as a document: the trie, the file it came from, its undo
// history and the memory it may take, with the commands on them. After each
// command the listing shows the whole set, sorted and without repeats, and
// the host has heard what changed in it. Errors of the system (a file that
// cannot be read, memory that runs out) leave a command as exceptions, with
// the set listed as it is.
class TWordDocument {
public:
    // What a file's words do to the set: by a merge of the two sorted.
    enum class TSetOperation { Union, Difference, Intersection };

    // `listing` is where the set is shown; it must outlive the document.
    TWordDocument(TListing& listing, TDocumentHost& host);
    ~TWordDocument();
    TWordDocument(const TWordDocument&) = delete;
    TWordDocument& operator=(const TWordDocument&) = delete;

    // The file opened last, where a save goes without asking; empty when
    // there is none, or when saving there would lose lines the open skipped.
    const QString& CurrentFile() const { return currentFile_; }
    const TTrie& Trie() const { return *trie_; }
    const TListing& Listing() const { return listing_; }
    TUndoHistory& History() { return history_; }
    // Where the commands learn how much memory the system has; tests stand
    // in for it.
    void SetMemoryBudget(TMemoryBudget budget) { memory_ = std::move(budget); }

    // The commands. Add and Delete take the word as typed: blanks and
    // control characters around it do not count.
    void Add(const QString& typed);
    void Delete(const QString& typed);
    void FindWords();
    void Clear();
    // Replaces the set by the words of the file at `path`.
    void Open(const QString& path);
    // The words of the file at `path` join the set, or leave it, or only
    // they stay; the current file stays.
    void AddFrom(const QString& path);
    void RemoveFrom(const QString& path);
    void KeepCommon(const QString& path);
    // Writes the listing to `path`; the current file stays. The set then
    // counts as saved.
    void Save(const QString& path);
    // Writes the listing to `path` as Save does, but the set counts as saved
    // only when `path` is the current file itself.
    void SaveCopy(const QString& path);
    // The set differs from what was opened or saved last; a set never
    // opened nor saved differs once it holds a word, and the empty set the
    // document began with never does.
    bool IsModified() const;
    // The current file is no longer what this document last read from it or
    // wrote to it: another program changed or replaced it. A file that is
    // gone has nothing to lose.
    bool CurrentFileChangedOutside() const;
    void Undo();
    void Redo();

private:
    using TCommandKind = TOutcome::TKind;
    class TWordStep;
    class TSetStep;
    // Whose set it is and which: the current file and the set's number.
    struct TMark {
        QString file;
        std::uint64_t version = 0;
    };

    // --- The two ways the set changes. Each changes the trie and the
    // listing together, leaves both as they were when it fails, takes
    // `mark`, and sends the host one notice. Commands and undo steps all
    // change the set through them.

    // `word`, which is not in the set, comes in (`in`); or `word`, which is
    // in it, goes.
    void PutWord(std::string_view word, bool in, const TMark& mark);
    // The set becomes the sorted `listing`, without repeats, and `listing`
    // gets the listing of the set before. Long work builds the trie ahead
    // with BuildSet (`built`), off the thread that shows the listing.
    void ReplaceSet(TStringList& listing, const TLineChange& change, const TMark& mark,
                    bool built = false);
    // The trie loaded from `listing`, all or nothing: on a failure or a
    // cancel (with `progress`), `listing` is given up and the trie loaded
    // again from the listing shown, which still shows the set as it was.
    void BuildSet(TStringList& listing, TWorkProgress* progress = nullptr);

    TMark Mark() const { return {currentFile_, version_}; }
    // The mark of a set that is another than any before.
    TMark NextMark(const QString& file) const { return {file, lastVersion_ + 1}; }
    void SetMark(const TMark& mark);

    // At the start of each command: the set may grow only as far as the
    // memory the system has available now allows.
    void LimitNodesToMemory();
    // The trimmed word, or nothing after telling the user why.
    std::optional<std::string> ReadWord(const QString& typed);
    // A command that gave the set the new `listing` in place of the set
    // marked `before`: the undo step keeps the old listing ReplaceSet handed
    // back, unless nothing changed.
    void Replaced(TStringList& listing, const TLineChange& change, const QString& file,
                  TCommandKind command, bool built);
    // The history keeps the step `make` makes; without memory for it the
    // history is gone, and the user is told. A template, so that nothing
    // is allocated before the step itself.
    template <typename Make>
    void Record(Make&& make);
    void Merge(const QString& path, TSetOperation operation);
    // Of a merge, on the working thread, with the file's `lines`: the set
    // and the file's words built as `merged`, or the set's words sifted by
    // the file's into `kept`. Each returns how many words came or went.
    std::size_t Unite(TStringList& lines, TLoadReport& report, TWorkProgress& progress,
                      TStringList& merged);
    std::size_t Sift(TStringList& lines, TLoadReport& report, TSetOperation operation,
                     TWorkProgress& progress, TStringList& kept);
    // Long work's change of the set, all or nothing: when `change` fails or
    // is cancelled, `drop` gives back its scratch memory and the set is
    // loaded again from the listing, which still shows it as it was.
    template <typename Change, typename Drop>
    void AllOrNothing(Change&& change, Drop&& drop);
    // After long work that threw: a set that could not be loaded again is
    // listed as it is, and belongs to no file.
    void AfterFailedWork();
    // The file's bytes a command may read whole, from the memory left.
    std::uint64_t ReadableBytes() const;
    // Refuses a listing past the capacity of the listing shown.
    void CheckCapacity(std::size_t words, std::size_t letters) const;
    void Write(const QString& path, bool copy);
    // The set is what a file holds.
    void Kept() {
        kept_ = true;
        keptVersion_ = version_;
    }
    void Report(TOutcome outcome);
    // The set loaded from `listing`, a listing of it.
    void LoadListing(const TStringList& listing, TProgress* progress = nullptr);
    void Step(bool undo);

    TListing& listing_;
    TDocumentHost& host_;
    std::unique_ptr<TTrie> trie_;
    QString currentFile_;
    TMemoryBudget memory_;
    TUndoHistory history_;
    // Each set the document held has its number; undo and redo bring back
    // the number with the set. keptVersion_ is the set last opened or saved.
    std::uint64_t version_ = 0;
    std::uint64_t lastVersion_ = 0;
    std::uint64_t keptVersion_ = 0;
    bool kept_ = false;           // a set was opened or saved
    bool restoreFailed_ = false;  // AllOrNothing could not load the set again
    // Each file as this document last read or wrote it.
    QHash<QString, TFileStamp> stamps_;
};

template <typename Make>
inline void TWordDocument::Record(Make&& make) {
    try {
        history_.Push(make());
    } catch (const std::bad_alloc&) {
        // Older steps cannot be undone past a command that has none.
        history_.Clear();
        host_.Tell(TNotice::TKind::UndoLost);
    }
}

template <typename Change, typename Drop>
inline void TWordDocument::AllOrNothing(Change&& change, Drop&& drop) {
    try {
        change();
    } catch (...) {
        drop();
        try {
            LoadListing(listing_.AsList());
        } catch (...) {
            restoreFailed_ = true;
        }
        throw;
    }
}

}  // namespace wordtrie
