#pragma once

#include <QObject>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "Outcome.h"

namespace wordtrie {

class TListing;

// One command that changed the document and the way back and forth over it.
// Shaped like QUndoCommand: the step keeps what it hands back to its
// document's changes, and makes them.
class TUndoStep {
public:
    virtual ~TUndoStep() = default;

    // The document as it was before the command, and as after it; what to
    // tell of it. On a failure the document stays as it was, and the error
    // goes on.
    virtual TOutcome Undo() = 0;
    virtual TOutcome Redo() = 0;
    // What the step keeps, counted against the history's budget.
    virtual std::size_t Bytes() const = 0;
};

// The undo history of a document. The steps keep at most Budget() bytes,
// the oldest dropped first.
//
// Not QUndoStack: its limit is a count of commands, settable only while the
// stack is empty, and it cannot drop the oldest steps to keep to a budget of
// bytes. One step here keeps a word, another a whole listing of 40 MB.
class TUndoHistory : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kMinBudget = std::size_t{256} << 20;

    // `listing`, the document's, sizes the budget.
    explicit TUndoHistory(const TListing& listing) : listing_(listing) {}

    bool CanUndo() const { return done_ > 0; }
    bool CanRedo() const { return done_ < steps_.size(); }
    std::size_t UndoCount() const { return done_; }
    std::size_t RedoCount() const { return steps_.size() - done_; }
    // Bytes kept by the steps.
    std::size_t Bytes() const { return bytes_; }
    // What the steps may keep: the larger of 256 MiB and four times the
    // bytes of the listing.
    std::size_t Budget() const;

    // Keeps `step`, which is done, and drops what could be redone. Throws
    // std::bad_alloc with the history emptied when it cannot keep it.
    void Push(std::unique_ptr<TUndoStep> step);
    // Undoes the last step or redoes the next one; nothing when there is
    // none. A step that fails (out of memory) must leave its document as it
    // was: the history stays as it was too, and the error goes on.
    std::optional<TOutcome> Undo();
    std::optional<TOutcome> Redo();
    void Clear();

    // For tests: keeping a step of more than `bytes` fails as when memory
    // runs out.
    void SetStepLimit(std::size_t bytes) { stepLimit_ = bytes; }
    // For tests: a budget of at least `bytes` instead of 256 MiB.
    void SetBudgetFloor(std::size_t bytes) {
        budgetFloor_ = bytes;
        Trim();
    }

signals:
    // CanUndo() or CanRedo() may have changed.
    void Changed();

private:
    using TSteps = std::deque<std::unique_ptr<TUndoStep>>;

    std::optional<TOutcome> Step(bool undo);
    void Trim();
    void Drop(TSteps::iterator step);

    const TListing& listing_;
    // steps_[0, done_) can be undone, the newest last; the rest redone.
    TSteps steps_;
    std::size_t done_ = 0;
    std::size_t bytes_ = 0;
    std::size_t stepLimit_ = std::numeric_limits<std::size_t>::max();
    std::size_t budgetFloor_ = kMinBudget;
};

}  // namespace wordtrie
