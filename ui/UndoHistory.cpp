/*
 * Keeps the undo and redo history of changes to the word set, within a byte budget. A one-word
 * step stores only the word; a bulk step stores a whole listing as CR LF text. A bulk command
 * calls Begin before it runs and Commit after, while one-word commands call RecordWord. Each of
 * these pushes a step and first drops what could be redone. Undo and Redo apply a step to the trie
 * and lines, and a bulk step swaps its text for the set it replaces, so the same step serves the
 * way back. When memory runs short while recording, the history is cleared rather than left with a
 * gap.
 */
#include "UndoHistory.h"

#include <algorithm>
#include <new>

#include "TStrings.h"
#include "UTrie.h"

namespace wordtrie {

namespace {

// Whether `text` is `listing` in the word list format.
bool SameListing(std::string_view text, const TStrings& listing) {
    std::size_t at = 0;
    for (std::size_t i = 0, count = listing.Count(); i < count; ++i) {
        const std::string_view line = listing.Get(i);
        // `at` never passes text.size(), so the subtraction cannot wrap. For listing {"ab"} and
        // text "ab\r\n": 4 ≥ 4, both parts match, `at` becomes 4, and 64 returns true.
        if (text.size() - at < line.size() + 2 || text.substr(at, line.size()) != line ||
            text.substr(at + line.size(), 2) != "\r\n")
            return false;
        at += line.size() + 2;
    }
    return at == text.size();
}

}  // namespace

std::size_t TUndoStep::Bytes() const {
    return sizeof(TUndoStep) + text.size() +
           static_cast<std::size_t>(fileBefore.size() + fileAfter.size()) * sizeof(QChar);
}

std::size_t TUndoHistory::Budget() const {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // The budget is four times the listing's bytes, capped at the maximum instead of overflowing,
    // but never below budgetFloor_. For example, 100 MiB gives 400 MiB.
    return std::max(budgetFloor_, listBytes_ > kMax / 4 ? kMax : 4 * listBytes_);
}

std::string TUndoHistory::Snapshot(const TStrings& listing) const {
    std::string text = JoinLines(listing);
    // An oversized text counts as running out of memory, so every caller handles it on its
    // bad_alloc path.
    if (text.size() > textLimit_) throw std::bad_alloc();
    return text;
}

bool TUndoHistory::RecordWord(TUndoStep::TKind kind, std::string_view word, const QString& file,
                              std::size_t listBytes) {
    listBytes_ = listBytes;
    try {
        if (word.size() > textLimit_) throw std::bad_alloc();
        Push(TUndoStep{kind, std::string(word), file, file});
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    return true;
}

TPendingStep TUndoHistory::Begin(const TStrings& listing, const QString& file) {
    TPendingStep pending;
    try {
        pending.before_ = Snapshot(listing);
        pending.file_ = file;
    } catch (const std::bad_alloc&) {
        // Older steps cannot be undone past a command that has none.
        Clear();
        pending.before_ = std::string();
        pending.failed_ = true;
    }
    return pending;
}

bool TUndoHistory::Commit(TPendingStep&& pending, const TStrings& listing, std::size_t listBytes,
                          const QString& file) {
    if (pending.failed_) return false;
    listBytes_ = listBytes;
    // The same file and the same lines mean nothing changed, so no step is recorded.
    if (pending.file_ == file && SameListing(pending.before_, listing)) return true;
    try {
        Push(TUndoStep{TUndoStep::TKind::Bulk, std::move(pending.before_), pending.file_, file});
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    return true;
}

TUndoResult TUndoHistory::Undo(TTrie& trie, TStrings& lines, QString& file) {
    return Step(true, trie, lines, file);
}

TUndoResult TUndoHistory::Redo(TTrie& trie, TStrings& lines, QString& file) {
    return Step(false, trie, lines, file);
}

TUndoResult TUndoHistory::Step(bool undo, TTrie& trie, TStrings& lines, QString& file) {
    TUndoResult result;
    if (undo ? !CanUndo() : !CanRedo()) return result;
    const std::size_t index = undo ? done_ - 1 : done_;
    TUndoStep& step = steps_[index];
    if (step.kind != TUndoStep::TKind::Bulk) {
        try {
            result.word = step.text;
            // Undoing an Add deletes the word, and redoing it adds the word. Delete steps do the
            // reverse.
            if ((step.kind == TUndoStep::TKind::Add) != undo)
                trie.Add(step.text);
            else
                trie.Delete(step.text);
        } catch (...) {
            Clear();
            throw;
        }
    } else {
        // The set as it is now, for the way back.
        std::string other;
        try {
            other = Snapshot(lines);
        } catch (const std::bad_alloc&) {
            result.memoryShort = true;
        }
        const std::string text = std::move(step.text);
        // The text leaves the step here; the set it replaces is counted back in at 173.
        bytes_ -= text.size();
        try {
            lines.Clear();
            AppendLines(text, lines);
            trie.LoadFrom(lines);
            // A load keeps the empty word; a listing with it begins with it.
            if (!text.starts_with("\r\n")) trie.Delete({});
        } catch (...) {
            // Part of the set is loaded: it belongs to no file.
            file.clear();
            Clear();
            throw;
        }
        listBytes_ = text.size();
        bytes_ += other.size();
        step.text = std::move(other);
    }
    file = undo ? step.fileBefore : step.fileAfter;
    done_ = undo ? done_ - 1 : done_ + 1;
    if (result.memoryShort) {
        // On undo, the steps from `index` on no longer lead anywhere and are dropped. On redo,
        // nothing before this step can be undone past it, so every step goes. For example, undoing
        // at index 2 leaves two steps and done_ = 2.
        if (undo)  // the steps before it still lead here
            steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(index), steps_.end());
        else
            steps_.clear();
        done_ = std::min(done_, steps_.size());
        bytes_ = 0;
        // Recounted from the kept steps, because whole ranges were erased.
        for (const TUndoStep& kept : steps_) bytes_ += kept.Bytes();
    }
    Trim();
    emit Changed();
    return result;
}

void TUndoHistory::Clear() {
    steps_.clear();
    done_ = 0;
    bytes_ = 0;
    emit Changed();
}

void TUndoHistory::Push(TUndoStep&& step) {
    // A new step ends the redo branch.
    DropRedo();
    const std::size_t bytes = step.Bytes();
    steps_.push_back(std::move(step));
    bytes_ += bytes;
    ++done_;
    Trim();
    emit Changed();
}

void TUndoHistory::DropRedo() {
    while (steps_.size() > done_) Drop(steps_.end() - 1);
}

void TUndoHistory::Drop(std::deque<TUndoStep>::iterator step) {
    bytes_ -= step->Bytes();
    steps_.erase(step);
}

void TUndoHistory::Trim() {
    const std::size_t budget = Budget();
    // The oldest undo steps go first, then the farthest redo steps; the
    // step last done always stays.
    while (bytes_ > budget && steps_.size() > 1) {
        // done_ > 1 means the dropped oldest step is never the one last done.
        if (done_ > 1) {
            Drop(steps_.begin());
            --done_;
        } else if (steps_.size() > done_) {
            Drop(steps_.end() - 1);
        } else {
            break;
        }
    }
}

}  // namespace wordtrie
