#include "WordDocument.h"

#include <QByteArray>
#include <algorithm>
#include <new>

#include "WordListFile.h"

namespace wordtrie {

namespace {

// Removes leading and trailing characters with codes 0 to 32 only.
QString Trim(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

bool SameLines(const TStringList& a, const TStringList& b) {
    const std::size_t count = a.Count();
    if (count != b.Count() || a.TotalBytes() != b.TotalBytes()) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (a.Get(i) != b.Get(i)) return false;
    return true;
}

// The line ends a listing keeps besides its text.
std::size_t EndBytes(const TStringList& list) {
    return list.Count() * (list.TotalBytes() > TStringList::kNarrowBytes ? 8 : 4);
}

std::size_t FileBytes(const QString& file) {
    return static_cast<std::size_t>(file.size()) * sizeof(QChar);
}

const TLongJob kFindJob{TOutcome::TKind::Found,
                        {{TLongJob::TPhase::Work, TWorkProgress::kScale}},
                        TLongJob::TCancel::Yes};

// The words of a sorted listing that have none of 'a', 'o' and 'e'.
void Survivors(const TStringList& set, TStringList& out) {
    out.Reserve(set.Count(), set.TotalBytes());
    for (std::size_t i = 0; i < set.Count(); ++i)
        if (set.Get(i).find_first_of("aoe") == std::string_view::npos) out.Add(set.Get(i));
}

// The bytes of a listing of `words` words with `letters` letters in all.
std::size_t ListedBytes(std::size_t words, std::size_t letters) {
    return letters + 2 * words;
}

}  // namespace

// --- Undo steps ----------------------------------------------------------------

// An Add or a Delete: just the word.
class TWordDocument::TWordStep final : public TUndoStep {
public:
    // The set was numbered `before` until the command.
    TWordStep(TWordDocument& document, std::string_view word, bool added, std::uint64_t before)
        : document_(document),
          word_(word),
          added_(added),
          file_(document.currentFile_),
          before_(before),
          after_(document.version_) {}

    TStepDone Undo() override { return Put(!added_, before_); }
    TStepDone Redo() override { return Put(added_, after_); }
    std::size_t Bytes() const override { return sizeof(*this) + word_.size() + FileBytes(file_); }

private:
    TStepDone Put(bool in, std::uint64_t version) {
        // An Add that runs out of memory adds nothing.
        if (in)
            document_.trie_->Add(word_);
        else
            document_.trie_->Delete(word_);
        document_.currentFile_ = file_;
        document_.version_ = version;
        return {in ? TLineChange::Inserted(word_) : TLineChange::Removed(word_), false,
                static_cast<int>(added_ ? TCommand::Added : TCommand::Deleted)};
    }

    TWordDocument& document_;
    std::string word_;
    bool added_;
    QString file_;
    std::uint64_t before_;
    std::uint64_t after_;
};

// Find words, Clear, an open: the set on the other side of the step as its
// sorted listing, that is the set before the command while the step can be
// undone, and the set after it once it has been undone. It loads without
// sorting, and it is never a copy of the tree.
class TWordDocument::TSetStep final : public TUndoStep {
public:
    // Takes the listing, which must still show the set before the command.
    TSetStep(TWordDocument& document, TCommand command)
        : document_(document),
          command_(command),
          fileBefore_(document.currentFile_),
          before_(document.version_) {
        document_.history_.CheckTextLimit(document_.listing_.AsList().TotalBytes());
        document_.listing_.Swap(set_);
    }

    // After the command: nothing to undo when neither the set nor the file
    // changed.
    bool Changed() const {
        return fileBefore_ != document_.currentFile_ ||
               !SameLines(set_, document_.listing_.AsList());
    }
    void Done() {
        fileAfter_ = document_.currentFile_;
        after_ = document_.version_;
    }

    TStepDone Undo() override { return Exchange(fileBefore_, before_); }
    TStepDone Redo() override { return Exchange(fileAfter_, after_); }
    std::size_t Bytes() const override {
        return sizeof(*this) + set_.TotalBytes() + EndBytes(set_) + FileBytes(fileBefore_) +
               FileBytes(fileAfter_);
    }

private:
    TStepDone Exchange(const QString& file, std::uint64_t version) {
        // The listing takes the kept one and hands over the one it showed,
        // which is the way back; the set is loaded from it.
        document_.listing_.Swap(set_);
        try {
            document_.LoadListing(document_.listing_.AsList());
        } catch (...) {
            // Out of memory part way: the set it showed comes back, from the
            // listing in hand. It fitted before, so it fits again.
            document_.listing_.Swap(set_);
            try {
                document_.LoadListing(document_.listing_.AsList());
            } catch (...) {
                // Part of the set: it belongs to no file.
                document_.Relist(TLineChange::Reset());
                document_.currentFile_.clear();
                document_.NewVersion();
            }
            throw;
        }
        document_.currentFile_ = file;
        document_.version_ = version;
        return {TLineChange::Reset(), true, static_cast<int>(command_)};
    }

    TWordDocument& document_;
    TCommand command_;
    TStringList set_;
    QString fileBefore_;
    QString fileAfter_;
    std::uint64_t before_;
    std::uint64_t after_ = 0;
};

// --- The document ---------------------------------------------------------------

TWordDocument::TWordDocument(TListing& listing, TDocumentHost& host)
    : listing_(listing), host_(host), history_(listing) {
    // As the window is made: no file yet, then the one trie.
    currentFile_.clear();
    trie_ = std::make_unique<TTrie>();
}

TWordDocument::~TWordDocument() = default;

void TWordDocument::LimitNodesToMemory() {
    if (trie_->NodeLimit() != memoryLimit_) outsideLimit_ = trie_->NodeLimit();
    memoryLimit_ =
        std::min(outsideLimit_, memory_.NodeLimit(trie_->NodeCount(), trie_->MappedNodes()));
    trie_->SetNodeLimit(memoryLimit_);
}

std::optional<std::string> TWordDocument::ReadWord(const QString& typed) {
    const QString word = Trim(typed);
    if (word.isEmpty()) {
        host_.Tell(TNotice::TKind::NoWord);
        return std::nullopt;
    }
    // Characters beyond Latin-1 become '?', which is no letter either.
    const QByteArray bytes = word.toLatin1();
    if (!IsProperWord(View(bytes))) {
        host_.Tell(TNotice::TKind::NotLatin);
        return std::nullopt;
    }
    return bytes.toStdString();
}

void TWordDocument::Relist(const TLineChange& change) {
    trie_->ShowIn(listing_);
    host_.Listed(change);
}

void TWordDocument::ListWord(std::string_view word, bool in) {
    const std::size_t line = LowerBound(listing_, word);
    if (in)
        listing_.Insert(line, word);
    else
        listing_.Erase(line);
    host_.Listed(in ? TLineChange::Inserted(word) : TLineChange::Removed(word));
}

void TWordDocument::RecordWord(std::string_view word, bool added) {
    const std::uint64_t before = version_;
    NewVersion();
    try {
        history_.CheckTextLimit(word.size());
        history_.Push(std::make_unique<TWordStep>(*this, word, added, before));
    } catch (const std::bad_alloc&) {
        // Older steps cannot be undone past a command that has none.
        history_.Clear();
        host_.Tell(TNotice::TKind::UndoLost);
    }
}

void TWordDocument::Edited(const std::function<void()>& list, const QString& file,
                           const TLineChange& change, TCommand command) {
    std::unique_ptr<TSetStep> step;
    try {
        step = std::make_unique<TSetStep>(*this, command);
    } catch (const std::bad_alloc&) {
        history_.Clear();
    }
    list();
    currentFile_ = file;
    host_.Listed(change);
    try {
        if (!step) {
            NewVersion();
            throw std::bad_alloc();
        }
        if (!step->Changed()) return;
        NewVersion();
        step->Done();
        history_.Push(std::move(step));
    } catch (const std::bad_alloc&) {
        history_.Clear();
        host_.Tell(TNotice::TKind::UndoLost);
    }
}

void TWordDocument::Report(TOutcome outcome) {
    outcome.count = listing_.Count();
    host_.Did(outcome);
}

bool TWordDocument::IsModified() const {
    // The set the document began with is empty and nobody's words.
    if (version_ == 0) return false;
    return kept_ ? version_ != keptVersion_ : !trie_->IsEmpty();
}

void TWordDocument::CheckCapacity(std::size_t words, std::size_t letters) const {
    if (ListedBytes(words, letters) > listing_.CapacityBytes())
        throw TFileError(QStringLiteral("Text exceeds memo capacity"));
}

void TWordDocument::AfterFailedWork() {
    if (!std::exchange(restoreFailed_, false)) return;
    // Part of a set: saving it over a file would lose the rest.
    Relist(TLineChange::Reset());
    currentFile_.clear();
    NewVersion();
}

void TWordDocument::LoadListing(const TStringList& listing, TProgress* progress) {
    // A load keeps the empty word; a listing with it begins with it.
    trie_->LoadFrom(listing, progress);
    if (listing.Count() == 0 || !listing.Get(0).empty()) trie_->Delete({});
}

void TWordDocument::Add(const QString& typed) {
    LimitNodesToMemory();
    const auto word = ReadWord(typed);
    if (!word) return host_.Listed(TLineChange::Nothing());
    // A word already there changes nothing, but is shown.
    if (trie_->Contains(*word)) {
        host_.Listed(TLineChange::Nothing(*word));
        return Report({TCommand::AlreadyThere, *word});
    }
    const TStringList& shown = listing_.AsList();
    CheckCapacity(shown.Count() + 1, shown.TotalBytes() + word->size());
    trie_->Add(*word);
    try {
        ListWord(*word, true);
    } catch (...) {
        trie_->Delete(*word);  // the listing could not take it: the set neither
        throw;
    }
    RecordWord(*word, true);
    Report({TCommand::Added, *word});
}

void TWordDocument::Delete(const QString& typed) {
    LimitNodesToMemory();
    const auto word = ReadWord(typed);
    if (!word) return host_.Listed(TLineChange::Nothing());
    // The trie's Delete also takes a word that is only the beginning of
    // stored words as found; the user is told of any word not in the set.
    if (!trie_->Contains(*word)) {
        host_.Tell(TNotice::TKind::NotFound);
        return host_.Listed(TLineChange::Nothing(*word));
    }
    trie_->Delete(*word);
    ListWord(*word, false);
    RecordWord(*word, false);
    Report({TCommand::Deleted, *word});
}

void TWordDocument::FindWords() {
    LimitNodesToMemory();
    // The listing filtered, and the set built from what is left in one
    // sorted pass: far less work than freeing the rest node by node.
    TStringList kept;
    try {
        host_.RunLong(kFindJob, [&](TWorkProgress& progress) {
            AllOrNothing(
                [&] {
                    Survivors(listing_.AsList(), kept);
                    if (progress.Cancelled()) throw TCancelled();
                    if (kept.Count() != listing_.Count()) LoadListing(kept, &progress);
                    if (!progress.Settle()) throw TCancelled();
                },
                [&] { kept.Clear(); });
        });
    } catch (const TCancelled&) {
        return;  // as before, the listing untouched
    } catch (...) {
        AfterFailedWork();
        throw;
    }
    Edited([&] { listing_.Swap(kept); }, currentFile_, TLineChange::Shrunk(), TCommand::Found);
    Report({TCommand::Found});
}

void TWordDocument::Clear() {
    LimitNodesToMemory();
    trie_->Clear();
    Edited([this] { trie_->ShowIn(listing_); }, currentFile_, TLineChange::Shrunk(),
           TCommand::Cleared);
    Report({TCommand::Cleared});
}

void TWordDocument::Undo() {
    Step(true);
}

void TWordDocument::Redo() {
    Step(false);
}

void TWordDocument::Step(bool undo) {
    if (!(undo ? history_.CanUndo() : history_.CanRedo())) return;
    LimitNodesToMemory();
    // A step that fails leaves the set, the listing, the file and the
    // history as they were.
    const std::optional<TStepDone> done = undo ? history_.Undo() : history_.Redo();
    const TLineChange& change = done->change;
    TOutcome outcome(undo ? TCommand::Undone : TCommand::Redone);
    outcome.command = static_cast<TCommand>(done->command);
    // After a set step the listing shows the set already; after a word step
    // just that word's line changes.
    if (done->listed) {
        host_.Listed(change);
        return Report(outcome);
    }
    try {
        ListWord(*change.Word(), change.Kind() == TLineChange::TKind::Inserted);
    } catch (...) {
        // The listing could not take the word back: neither does the set.
        // Going back over a word step that put a word in takes it out, which
        // needs no memory.
        undo ? history_.Redo() : history_.Undo();
        throw;
    }
    outcome.word = *change.Word();
    Report(outcome);
}

}  // namespace wordtrie
