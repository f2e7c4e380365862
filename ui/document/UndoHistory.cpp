#include "UndoHistory.h"

#include <algorithm>
#include <new>

#include "LineView.h"
#include "UTrie.h"

namespace wordtrie {

namespace {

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

}  // namespace

std::size_t TUndoStep::Bytes() const {
    return sizeof(TUndoStep) + word.size() + set.TotalBytes() + EndBytes(set) +
           static_cast<std::size_t>(fileBefore.size() + fileAfter.size()) * sizeof(QChar);
}

std::size_t TUndoHistory::Budget() const {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    return std::max(budgetFloor_, listBytes_ > kMax / 4 ? kMax : 4 * listBytes_);
}

bool TUndoHistory::RecordWord(TUndoStep::TKind kind, std::string_view word, const QString& file,
                              std::size_t listBytes) {
    listBytes_ = listBytes;
    try {
        if (word.size() > textLimit_) throw std::bad_alloc();
        TUndoStep step;
        step.kind = kind;
        step.word = word;
        step.fileBefore = step.fileAfter = file;
        Push(std::move(step));
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    return true;
}

TPendingStep TUndoHistory::Take(TLineView& view, const QString& file) {
    TPendingStep pending;
    try {
        if (view.List().TotalBytes() > textLimit_) throw std::bad_alloc();
        pending.file_ = file;
        view.SwapLines(pending.before_);
    } catch (const std::bad_alloc&) {
        // Older steps cannot be undone past a command that has none.
        Clear();
        pending.failed_ = true;
    }
    return pending;
}

bool TUndoHistory::Commit(TPendingStep&& pending, const TStringList& listing, const QString& file) {
    if (pending.failed_) return false;
    listBytes_ = listing.TotalBytes();
    if (pending.file_ == file && SameLines(pending.before_, listing)) return true;
    try {
        TUndoStep step;
        step.set = std::move(pending.before_);
        step.fileBefore = pending.file_;
        step.fileAfter = file;
        Push(std::move(step));
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    return true;
}

TUndoResult TUndoHistory::Undo(TTrie& trie, TLineView& view, QString& file) {
    return Step(true, trie, view, file);
}

TUndoResult TUndoHistory::Redo(TTrie& trie, TLineView& view, QString& file) {
    return Step(false, trie, view, file);
}

TUndoResult TUndoHistory::Step(bool undo, TTrie& trie, TLineView& view, QString& file) {
    TUndoResult result;
    if (undo ? !CanUndo() : !CanRedo()) return result;
    TUndoStep& step = steps_[undo ? done_ - 1 : done_];
    try {
        if (step.kind != TUndoStep::TKind::Bulk) {
            result.word = step.word;
            if ((step.kind == TUndoStep::TKind::Add) != undo)
                trie.Add(step.word);
            else
                trie.Delete(step.word);
        } else {
            // The view takes the kept listing and hands over the one it
            // showed, which is the way back; the set is loaded from it.
            bytes_ -= step.Bytes();
            view.SwapLines(step.set);
            bytes_ += step.Bytes();
            const TStringList& listing = view.List();
            listBytes_ = listing.TotalBytes();
            result.listed = true;
            trie.LoadFrom(listing);
            // A load keeps the empty word; a listing with it begins with it.
            if (listing.Count() == 0 || !listing.Get(0).empty()) trie.Delete({});
        }
    } catch (...) {
        // Part of the set may be loaded: it belongs to no file.
        if (result.listed) file.clear();
        Clear();
        throw;
    }
    file = undo ? step.fileBefore : step.fileAfter;
    done_ = undo ? done_ - 1 : done_ + 1;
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
