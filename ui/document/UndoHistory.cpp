#include "UndoHistory.h"

#include <algorithm>
#include <new>

#include "Listing.h"

namespace wordtrie {

std::size_t TUndoHistory::Budget() const {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    const std::size_t listBytes = listing_.AsList().TotalBytes();
    return std::max(budgetFloor_, listBytes > kMax / 4 ? kMax : 4 * listBytes);
}

void TUndoHistory::Push(std::unique_ptr<TUndoStep> step) {
    // Past a test's limit the step fails as it would without memory.
    if (step->Bytes() > stepLimit_) {
        Clear();
        throw std::bad_alloc();
    }
    try {
        while (steps_.size() > done_) Drop(steps_.end() - 1);
        const std::size_t bytes = step->Bytes();
        steps_.push_back(std::move(step));
        bytes_ += bytes;
        ++done_;
    } catch (const std::bad_alloc&) {
        Clear();
        throw;
    }
    Trim();
    emit Changed();
}

std::optional<TOutcome> TUndoHistory::Undo() {
    return Step(true);
}

std::optional<TOutcome> TUndoHistory::Redo() {
    return Step(false);
}

std::optional<TOutcome> TUndoHistory::Step(bool undo) {
    if (undo ? !CanUndo() : !CanRedo()) return std::nullopt;
    TUndoStep& step = *steps_[undo ? done_ - 1 : done_];
    std::optional<TOutcome> done;
    // A step may keep another amount once it has gone over.
    bytes_ -= step.Bytes();
    try {
        done = undo ? step.Undo() : step.Redo();
    } catch (...) {
        // The document is as it was, and so is the way over it.
        bytes_ += step.Bytes();
        throw;
    }
    bytes_ += step.Bytes();
    done_ = undo ? done_ - 1 : done_ + 1;
    Trim();
    emit Changed();
    return done;
}

void TUndoHistory::Clear() {
    steps_.clear();
    done_ = 0;
    bytes_ = 0;
    emit Changed();
}

void TUndoHistory::Drop(TSteps::iterator step) {
    bytes_ -= (*step)->Bytes();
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
