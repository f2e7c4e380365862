// TLineView: the caret, the keys that move it, its blinking, what assistive
// tools hear of it, and the menu the keyboard opens at it.
//
// Up and Down move by a line, that is by a word, even where a long word
// wraps over several rows: a screen reader then reads one word per key.
// Page Up and Page Down move by a page of visual rows. Home and End go to
// the start and the end of the line, Ctrl+Home and Ctrl+End to those of the
// list, Left and Right by a character and over line ends, Ctrl+Left and
// Ctrl+Right by a word. With Shift each of them extends the selection.
#include <QAccessible>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <algorithm>
#include <climits>

#include "LineView.h"
#include "LineViewPrivate.h"
#include "Speech.h"

namespace wordtrie {

using namespace lineview;

TLineView::TPlace TLineView::PlaceOf(TPos pos) {
    EnsureLayout();
    const TStringList& list = lines_.AsList();
    if (list.Count() == 0) return {0, kMargin};
    const std::size_t line = std::min(pos.line, list.Count() - 1);
    const std::string_view text = list.Get(line);
    const std::size_t column = std::min(pos.column, text.size());
    const std::vector<TSegment> segments = Segments(text);
    // A place at a wrap belongs to the row it begins.
    std::size_t sub = 0;
    while (sub + 1 < segments.size() && column >= segments[sub].end) ++sub;
    const std::size_t begin = segments[sub].begin;
    return {(rowStart_.empty() ? line : rowStart_[line]) + sub,
            kMargin + AdvanceOf(text.substr(begin, column - begin))};
}

QRect TLineView::CaretRect() {
    const TPlace place = PlaceOf(cursor_);
    const std::size_t top = TopRow();
    if (place.row < top) return {};
    const long long y = static_cast<long long>(place.row - top) * rowHeight_;
    if (y >= viewport()->height()) return {};
    const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    return {place.x, static_cast<int>(y), width, rowHeight_};
}

TLineView::TPos TLineView::PosOnRow(std::size_t row, std::size_t goal) {
    const auto [line, sub] = LineOfRow(row);
    const std::string_view text = lines_.Get(line);
    const std::vector<TSegment> segments = Segments(text);
    const TSegment seg = segments[sub];
    // The end of a row that wraps is the start of the next one.
    const std::size_t last = sub + 1 < segments.size() ? seg.end - 1 : seg.end;
    return {line, std::clamp(goal, seg.begin, last)};
}

void TLineView::EnsureCaretVisible() {
    const std::size_t row = PlaceOf(cursor_).row;
    const std::size_t top = TopRow();
    const std::size_t rows = static_cast<std::size_t>(std::max(1, verticalScrollBar()->pageStep()));
    QScrollBar* bar = verticalScrollBar();
    if (row < top)
        bar->setValue(static_cast<int>(std::min<std::size_t>(row, INT_MAX)));
    else if (row >= top + rows)
        bar->setValue(static_cast<int>(std::min<std::size_t>(row + 1 - rows, INT_MAX)));
}

void TLineView::MoveCaret(TPos to, bool extend, std::optional<std::size_t> goal) {
    Select(extend ? anchor_ : to, to);
    if (extend) OfferSelection();
    goalColumn_ = goal;
    EnsureCaretVisible();
}

bool TLineView::MoveCaretByKey(QKeyEvent* event) {
    enum TMove {
        Left,
        Right,
        WordLeft,
        WordRight,
        Up,
        Down,
        PageUp,
        PageDown,
        Home,
        End,
        Top,
        Bottom
    };
    struct TKey {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        TMove what;
    };
    static constexpr TKey kKeys[] = {
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Left},
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Right},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, WordLeft},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, WordRight},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Up},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Down},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, PageUp},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, PageDown},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Home},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, End},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Top},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Bottom},
    };
    const TKey* key = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const TKey& k) {
        return event->matches(k.move) || event->matches(k.select);
    });
    if (key == std::end(kKeys)) return false;
    const bool extend = event->matches(key->select);

    EnsureLayout();
    const TStringList& list = lines_.AsList();
    const std::size_t count = list.Count();
    if (count == 0) return true;
    // The caret may stand past a line's end only through Select's callers.
    const TPos at{std::min(cursor_.line, count - 1),
                  std::min(cursor_.column, list.Get(std::min(cursor_.line, count - 1)).size())};
    const auto size = [&](std::size_t line) { return list.Get(line).size(); };
    const TPos end{count - 1, size(count - 1)};
    const std::size_t goal = goalColumn_.value_or(at.column);
    const std::size_t page = static_cast<std::size_t>(std::max(1, verticalScrollBar()->pageStep()));
    QScrollBar* bar = verticalScrollBar();
    switch (key->what) {
        case Left:
            if (at.column > 0) return MoveCaret({at.line, at.column - 1}, extend), true;
            return MoveCaret(at.line > 0 ? TPos{at.line - 1, size(at.line - 1)} : at, extend), true;
        case Right:
            if (at.column < size(at.line)) return MoveCaret({at.line, at.column + 1}, extend), true;
            return MoveCaret(at.line + 1 < count ? TPos{at.line + 1, 0} : at, extend), true;
        case WordLeft:  // a line is a word
            if (at.column > 0) return MoveCaret({at.line, 0}, extend), true;
            return MoveCaret({at.line > 0 ? at.line - 1 : 0, 0}, extend), true;
        case WordRight:
            return MoveCaret(at.line + 1 < count ? TPos{at.line + 1, 0} : end, extend), true;
        case Up:
            if (at.line == 0) return MoveCaret(at, extend, goal), true;
            return MoveCaret({at.line - 1, std::min(goal, size(at.line - 1))}, extend, goal), true;
        case Down:
            if (at.line + 1 >= count) return MoveCaret(at, extend, goal), true;
            return MoveCaret({at.line + 1, std::min(goal, size(at.line + 1))}, extend, goal), true;
        case PageUp:
        case PageDown: {
            // The view moves by the page the caret moves by.
            const std::size_t row = PlaceOf(at).row;
            const std::size_t target = key->what == PageUp ? row - std::min(row, page)
                                                           : std::min(row + page, RowCount() - 1);
            const int step = static_cast<int>(std::min<std::size_t>(page, INT_MAX));
            bar->setValue(key->what == PageUp
                              ? bar->value() - std::min(bar->value(), step)
                              : bar->value() + std::min(INT_MAX - bar->value(), step));
            return MoveCaret(PosOnRow(target, goal), extend, goal), true;
        }
        case Home:
            return MoveCaret({at.line, 0}, extend), true;
        case End:
            return MoveCaret({at.line, size(at.line)}, extend), true;
        case Top:
            return MoveCaret({}, extend), true;
        case Bottom:
            return MoveCaret(end, extend), true;
    }
    return true;
}

void TLineView::TellCaret() {
    if (!QAccessible::isActive()) return;
    const std::size_t offset = OffsetOf(cursor_);
    if (offset == caretTold_) return;
    caretTold_ = offset;
    QAccessibleTextCursorEvent event(this, static_cast<int>(offset));
    QAccessible::updateAccessibility(&event);
    // The empty word's line has no text for a screen reader to read out.
    if (cursor_.line < lines_.Count() && lines_.Get(cursor_.line).empty())
        Speak(this, kEmptyWordText);
}

void TLineView::RestartBlink() {
    caretOn_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // A flash time of 0 or less asks for a caret that does not blink.
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void TLineView::UpdateCaret() {
    const QRect caret = CaretRect();
    if (!caret.isEmpty()) viewport()->update(caret.adjusted(-1, 0, 1, 0));
}

void TLineView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != blink_.timerId()) return QAbstractScrollArea::timerEvent(event);
    caretOn_ = !caretOn_;
    UpdateCaret();
}

QPoint TLineView::KeyboardMenuPos() {
    // Below the caret, so that the word there stays in sight.
    const QRect caret = CaretRect();
    if (caret.isEmpty()) return mapToGlobal(QPoint(0, 0));
    return viewport()->mapToGlobal(QPoint(caret.left(), caret.bottom() + 1));
}

}  // namespace wordtrie
