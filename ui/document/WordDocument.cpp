#include "WordDocument.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <vector>

#include "TWorkers.h"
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

// Whether `word` has none of 'a', 'o' and 'e': one look at each letter,
// where a search for each of the three reads the word three times.
bool Survives(std::string_view word) noexcept {
    static constexpr auto kStops = [] {
        std::array<bool, 256> stops{};
        stops['a'] = stops['o'] = stops['e'] = true;
        return stops;
    }();
    for (const char letter : word)
        if (kStops[static_cast<unsigned char>(letter)]) return false;
    return true;
}

// The words of a sorted listing that survive, in order, found in parts on
// the cores there are: counted first, then written by each part straight
// into its place in `out`. Throws TCancelled once the user has cancelled.
void Survivors(const TStringList& set, TStringList& out, const TWorkProgress& progress) {
    constexpr std::size_t kLook = 1 << 14;  // words between two looks for a cancel
    const std::size_t count = set.Count();
    const std::size_t parts = ThreadsFor(count, std::size_t{1} << 18);
    const auto each = [&](std::size_t part, const auto& found) {
        const std::size_t begin = count * part / parts, end = count * (part + 1) / parts;
        for (std::size_t i = begin; i < end; ++i) {
            if (part == 0 && (i - begin) % kLook == 0 && progress.Cancelled()) throw TCancelled();
            const std::string_view word = set.Get(i);
            if (Survives(word)) found(word);
        }
    };
    if (parts == 1) {  // one core's work: one pass
        out.Reserve(count, set.TotalBytes());
        each(0, [&](std::string_view word) { out.Add(word); });
        return;
    }
    std::vector<std::size_t> lines(parts), bytes(parts);
    RunInParts(parts, [&](std::size_t part, const std::atomic<bool>&) {
        std::size_t n = 0, b = 0;  // here, not in the shared vectors
        each(part, [&](std::string_view word) {
            ++n;
            b += word.size();
        });
        lines[part] = n;
        bytes[part] = b;
    });
    out.AppendInParts(lines, bytes, [&](std::size_t part, TStringList::TPartWriter writer) {
        each(part, [&](std::string_view word) { writer.Add(word); });
    });
}

// The bytes of a listing of `words` words with `letters` letters in all.
std::size_t ListedBytes(std::size_t words, std::size_t letters) {
    return letters + 2 * words;
}

}  // namespace

// --- Undo steps ----------------------------------------------------------------

// An Add or a Delete: just the word, and the marks of the set on each side.
class TWordDocument::TWordStep final : public TUndoStep {
public:
    TWordStep(TWordDocument& document, std::string_view word, bool added, TMark before)
        : document_(document),
          word_(word),
          added_(added),
          before_(std::move(before)),
          after_(document.Mark()) {}

    TOutcome Undo() override { return Put(!added_, before_, TCommandKind::Undone); }
    TOutcome Redo() override { return Put(added_, after_, TCommandKind::Redone); }
    std::size_t Bytes() const override {
        return sizeof(*this) + word_.size() + FileBytes(before_.file) + FileBytes(after_.file);
    }

private:
    TOutcome Put(bool in, const TMark& mark, TCommandKind told) {
        document_.PutWord(word_, in, mark);
        TOutcome outcome(told, word_);
        outcome.command = added_ ? TCommandKind::Added : TCommandKind::Deleted;
        return outcome;
    }

    TWordDocument& document_;
    std::string word_;
    bool added_;
    TMark before_;
    TMark after_;
};

// A command that replaced the set (Find words, Clear, an open, a file's
// words): the set on the other side of the step as its sorted listing, that
// is the set before the command while the step can be undone, and the set
// after it once it has been undone. The listing changes hands with the one
// shown, so it is never copied, and it loads without sorting.
class TWordDocument::TSetStep final : public TUndoStep {
public:
    // `set` is the listing of the set before the command, marked `before`.
    TSetStep(TWordDocument& document, TCommandKind command, TStringList&& set, TMark before)
        : document_(document),
          command_(command),
          set_(std::move(set)),
          before_(std::move(before)),
          after_(document.Mark()) {}

    TOutcome Undo() override { return Exchange(before_, TCommandKind::Undone); }
    TOutcome Redo() override { return Exchange(after_, TCommandKind::Redone); }
    std::size_t Bytes() const override {
        return sizeof(*this) + set_.TotalBytes() + EndBytes(set_) + FileBytes(before_.file) +
               FileBytes(after_.file);
    }

private:
    TOutcome Exchange(const TMark& mark, TCommandKind told) {
        document_.ReplaceSet(set_, TLineChange::Reset(), mark);
        TOutcome outcome(told);
        outcome.command = command_;
        return outcome;
    }

    TWordDocument& document_;
    TCommandKind command_;
    TStringList set_;
    TMark before_;
    TMark after_;
};

// --- The two changes of the set ---------------------------------------------------

void TWordDocument::PutWord(std::string_view word, bool in, const TMark& mark) {
    const std::size_t line = LowerBound(listing_, word);
    if (in) {
        trie_->Add(word);  // out of memory, it adds nothing
        try {
            listing_.Insert(line, word);
        } catch (...) {
            trie_->Delete(word);  // the listing could not take it: the set neither
            throw;
        }
    } else {
        // Neither needs memory.
        trie_->Delete(word);
        listing_.Erase(line);
    }
    SetMark(mark);
    host_.Listed(in ? TLineChange::Inserted(word, line) : TLineChange::Removed(word, line));
}

void TWordDocument::ReplaceSet(TStringList& listing, const TLineChange& change, const TMark& mark,
                               bool built) {
    if (!built) {
        try {
            // `listing` is an undo step's, or nothing: it is kept.
            AllOrNothing([&] { LoadListing(listing); }, [] {});
        } catch (...) {
            AfterFailedWork();
            throw;
        }
    }
    listing_.Swap(listing);
    SetMark(mark);
    host_.Listed(change);
}

void TWordDocument::BuildSet(TStringList& listing, TWorkProgress* progress) {
    AllOrNothing(
        [&] {
            LoadListing(listing, progress);
            // Until the listing changes, a cancel can still undo it; past
            // here none is taken.
            if (progress && !progress->Settle()) throw TCancelled();
        },
        [&] { listing.Clear(); });
}

void TWordDocument::SetMark(const TMark& mark) {
    currentFile_ = mark.file;
    version_ = mark.version;
    lastVersion_ = std::max(lastVersion_, version_);
}

// --- The document ---------------------------------------------------------------

TWordDocument::TWordDocument(TListing& listing, TDocumentHost& host)
    : listing_(listing), host_(host), history_(listing) {
    // As the window is made: no file yet, then the one trie.
    currentFile_.clear();
    trie_ = std::make_unique<TTrie>();
}

TWordDocument::~TWordDocument() = default;

void TWordDocument::LimitNodesToMemory() {
    trie_->SetNodeLimit(memory_.NodeLimit(trie_->NodeCount(), trie_->MappedNodes()));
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

void TWordDocument::Replaced(TStringList& listing, const TLineChange& change, const QString& file,
                             TCommandKind command, bool built) {
    const TMark before = Mark();
    // Nothing to undo when neither the set nor the file changed.
    const bool same = file == currentFile_ && listing.SameLines(listing_.AsList());
    ReplaceSet(listing, change, same ? before : NextMark(file), built);
    if (same) return;
    Record([&] { return std::make_unique<TSetStep>(*this, command, std::move(listing), before); });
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
    trie_->ShowIn(listing_);
    SetMark(NextMark(QString()));
    host_.Listed(TLineChange::Reset());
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
        host_.Listed(TLineChange::Nothing(*word, LowerBound(listing_, *word)));
        return Report({TCommandKind::AlreadyThere, *word});
    }
    const TStringList& shown = listing_.AsList();
    CheckCapacity(shown.Count() + 1, shown.TotalBytes() + word->size());
    const TMark before = Mark();
    PutWord(*word, true, NextMark(currentFile_));
    Record([&] { return std::make_unique<TWordStep>(*this, *word, true, before); });
    Report({TCommandKind::Added, *word});
}

void TWordDocument::Delete(const QString& typed) {
    LimitNodesToMemory();
    const auto word = ReadWord(typed);
    if (!word) return host_.Listed(TLineChange::Nothing());
    // The trie's Delete also takes a word that is only the beginning of
    // stored words as found; the user is told of any word not in the set.
    if (!trie_->Contains(*word)) {
        host_.Tell(TNotice::TKind::NotFound);
        return host_.Listed(TLineChange::Nothing(*word, LowerBound(listing_, *word)));
    }
    const TMark before = Mark();
    PutWord(*word, false, NextMark(currentFile_));
    Record([&] { return std::make_unique<TWordStep>(*this, *word, false, before); });
    Report({TCommandKind::Deleted, *word});
}

void TWordDocument::FindWords() {
    LimitNodesToMemory();
    // The listing filtered, and the set built from what is left in one
    // sorted pass: far less work than freeing the rest node by node.
    TStringList kept;
    try {
        host_.RunLong(kFindJob, [&](TWorkProgress& progress) {
            Survivors(listing_.AsList(), kept, progress);
            if (kept.Count() != listing_.Count()) BuildSet(kept, &progress);
        });
    } catch (const TCancelled&) {
        return;  // as before, the listing untouched
    } catch (...) {
        AfterFailedWork();
        throw;
    }
    Replaced(kept, TLineChange::Shrunk(), currentFile_, TCommandKind::Found, true);
    Report({TCommandKind::Found});
}

void TWordDocument::Clear() {
    LimitNodesToMemory();
    // The empty word stays, as the trie's Clear keeps it.
    TStringList none;
    if (listing_.Count() > 0 && listing_.Get(0).empty()) none.Add({});
    Replaced(none, TLineChange::Shrunk(), currentFile_, TCommandKind::Cleared, false);
    Report({TCommandKind::Cleared});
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
    Report(*(undo ? history_.Undo() : history_.Redo()));
}

}  // namespace wordtrie
