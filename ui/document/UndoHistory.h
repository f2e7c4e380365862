#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "TStrings.h"

namespace wordtrie {

class TTrie;
class TLineView;

// One command that changed the set, and how to go back and forth over it.
struct TUndoStep {
    enum class TKind { Add, Delete, Bulk };

    TKind kind = TKind::Bulk;
    // Add, Delete: the word.
    std::string word;
    // Bulk (Find words, Clear, an open): the set on the other side of the
    // step as its sorted listing, that is the set before the command while
    // the step can be undone, and the set after it once it has been undone.
    TStringList set;
    QString fileBefore;
    QString fileAfter;

    std::size_t Bytes() const;
};

// A bulk command's step in the making: the set as it was before.
class TPendingStep {
public:
    // Memory for the step could not be had: the history has been emptied.
    bool Failed() const { return failed_; }

private:
    friend class TUndoHistory;
    TStringList before_;
    QString file_;
    bool failed_ = false;
};

// What an undo or a redo did, for the refresh after it.
struct TUndoResult {
    // The word of an Add or a Delete, to keep in sight.
    std::optional<std::string> word;
    // The view lists the set already: a bulk step put its listing back.
    bool listed = false;
};

// The undo history of the set. Add and Delete keep just the word; the bulk
// commands keep the set as it was as its sorted listing, which the view
// shows after every refresh and takes back without copying, and which
// loads without sorting; never a copy of the tree. The steps keep at most
// Budget() bytes, the oldest dropped first.
class TUndoHistory : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kMinBudget = std::size_t{256} << 20;

    explicit TUndoHistory(QObject* parent = nullptr) : QObject(parent) {}

    bool CanUndo() const { return done_ > 0; }
    bool CanRedo() const { return done_ < steps_.size(); }
    std::size_t UndoCount() const { return done_; }
    std::size_t RedoCount() const { return steps_.size() - done_; }
    // Bytes kept by the steps.
    std::size_t Bytes() const { return bytes_; }
    // What the steps may keep: the larger of 256 MiB and four times the
    // bytes of the set's listing.
    std::size_t Budget() const;

    // An Add or a Delete that changed the set. False when the memory for the
    // step could not be had: the history is then empty.
    bool RecordWord(TUndoStep::TKind kind, std::string_view word, const QString& file,
                    std::size_t listBytes);
    // A bulk command's step, after it changed the set and before the view
    // is refilled: takes the view's listing, which still shows the set as
    // it was, instead of a copy of it. When the step cannot be kept, the
    // history is emptied and the pending step Failed().
    TPendingStep Take(TLineView& view, const QString& file);
    // After it, `listing` listing the set now: makes the step when the set
    // or the file changed. False when the step could not be kept.
    bool Commit(TPendingStep&& pending, const TStringList& listing, const QString& file);

    // Puts back the set and the file as they were before the last step, or
    // after the next one. `view` lists the set: a bulk step swaps its
    // listing with the view's. The caller
    // refreshes. When the set cannot be put back (out of memory) the
    // history is emptied and the error goes on.
    TUndoResult Undo(TTrie& trie, TLineView& view, QString& file);
    TUndoResult Redo(TTrie& trie, TLineView& view, QString& file);
    void Clear();

    // For tests: keeping a word or a listing of more than `bytes` fails as
    // when memory runs out.
    void SetTextLimit(std::size_t bytes) { textLimit_ = bytes; }
    // For tests: a budget of at least `bytes` instead of 256 MiB.
    void SetBudgetFloor(std::size_t bytes) {
        budgetFloor_ = bytes;
        Trim();
    }

signals:
    // CanUndo() or CanRedo() may have changed.
    void Changed();

private:
    TUndoResult Step(bool undo, TTrie& trie, TLineView& view, QString& file);
    void Push(TUndoStep&& step);
    void DropRedo();
    void Trim();
    void Drop(std::deque<TUndoStep>::iterator step);

    // steps_[0, done_) can be undone, the newest last; the rest redone.
    std::deque<TUndoStep> steps_;
    std::size_t done_ = 0;
    std::size_t bytes_ = 0;
    std::size_t listBytes_ = 0;
    std::size_t textLimit_ = std::numeric_limits<std::size_t>::max();
    std::size_t budgetFloor_ = kMinBudget;
};

}  // namespace wordtrie
