// TLineView: its lines, their layout, painting and scrolling. The rest of
// the class is in the other LineView*.cpp files, one job each.
#include "LineView.h"

#include <QAccessible>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <utility>

#include "LineViewAccessible.h"
#include "LineViewPrivate.h"

namespace wordtrie {

using namespace lineview;

// --- TViewLines ----------------------------------------------------------------

void TViewLines::Clear() {
    // The watcher hears of the change before the list empties, so that anything it records about
    // the lines before a change still sees the old ones; with no lines left, the longest is 0.
    watcher_.LinesChanging();
    lines_.Clear();
    longest_ = 0;
}

void TViewLines::Add(std::string_view line) {
    watcher_.LinesChanging();
    lines_.Add(line);
    // The longest only grows here, so it stays at least the byte count of every line held.
    longest_ = std::max(longest_, line.size());
}

// The new list's lengths are unknown, so every line is scanned again to find the longest: this
// costs time in proportion to the number of lines, once per swap.
void TViewLines::Swap(TStringList& list) {
    watcher_.LinesChanging();
    std::swap(lines_, list);
    longest_ = 0;
    for (std::size_t i = 0, count = lines_.Count(); i < count; ++i)
        longest_ = std::max(longest_, lines_.Get(i).size());
}

void TViewLines::Insert(std::size_t index, std::string_view line) {
    watcher_.LinesChanging();
    lines_.Insert(index, line);
    longest_ = std::max(longest_, line.size());
}

void TViewLines::Erase(std::size_t index) {
    // The longest stays as it was: it may be too long now, which costs a
    // look for wrapped lines, never a wrong layout.
    watcher_.LinesChanging();
    lines_.Erase(index);
}

// --- TLineView ------------------------------------------------------------------

TLineView::TLineView(QWidget* parent) : QAbstractScrollArea(parent), lines_(*this) {
    // The scroll bars stay hidden, but the vertical one still holds the scroll position: TopRow
    // reads its value and EnsureLayout sets its range in visual rows, so a single step of 1 moves
    // one row.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(1);
    setToolTip(WordCountText(0));
    // Screen readers reach the view through this factory; once per program.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(LineViewAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
}

std::size_t TLineView::LowerBound(std::string_view word) const {
    return wordtrie::LowerBound(lines_.AsList(), word);
}

// Each change calls this, but LinesChanged runs only once until EnsureLayout clears
// changeSignalled_: refilling a list line by line resets the caret and layout once, not once per
// line.
void TLineView::LinesChanging() {
    if (!changing_) BeginChange();
    if (!changeSignalled_) LinesChanged();
}

void TLineView::LinesChanged() {
    // Called once per burst of changes: the first change of a refresh.
    changeSignalled_ = true;
    // Old places may no longer exist in the new lines, so the selection and caret go back to the
    // start.
    anchor_ = cursor_ = TPos{};
    goalColumn_.reset();
    caretTold_ = kNotTold;  // offsets moved: ShowChange tells the caret anew
    typed_.clear();
    InvalidateLayout();
}

void TLineView::InvalidateLayout() {
    layoutDirty_ = true;
    viewport()->update();
}

int TLineView::AdvanceOf(std::string_view text) const {
    int width = 0;
    // Each byte, read as unsigned so that it indexes 0 to 255, adds its width from the table built
    // in EnsureLayout.
    for (char ch : text) width += advance_[static_cast<unsigned char>(ch)];
    return width;
}

std::size_t TLineView::RowsOf(std::string_view line) const {
    // If the line fits even when every byte is as wide as the widest, it cannot wrap. For example,
    // 10 bytes at a widest advance of 8 need at most 80, which fits a width of 100 without calling
    // Segments. The product is taken as long long so that it cannot overflow.
    if (static_cast<long long>(line.size()) * maxAdvance_ <= wrapWidth_) return 1;
    return Segments(line).size();
}

std::vector<TLineView::TSegment> TLineView::Segments(std::string_view line) const {
    std::vector<TSegment> segments;
    std::size_t begin = 0;
    int x = 0;
    // Breaks greedily: a byte that would pass the wrap width starts a new row, and `i > begin`
    // keeps at least one byte on each row, so a glyph wider than the view still moves on. With
    // advances of 4 and a width of 10, "abcd" gives {0,2} and {2,4}; an empty line gives one
    // segment, {0,0}.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const int w = advance_[static_cast<unsigned char>(line[i])];
        if (x + w > wrapWidth_ && i > begin) {
            segments.push_back({begin, i});
            begin = i;
            x = 0;
        }
        x += w;
    }
    segments.push_back({begin, line.size()});
    return segments;
}

void TLineView::EnsureLayout() {
    // The next change after a layout starts a new burst.
    changeSignalled_ = false;
    if (!layoutDirty_) return;
    layoutDirty_ = false;

    if (metricsDirty_) {
        metricsDirty_ = false;
        const QFontMetrics fm(font());
        // Each width is at least 1, and so is the row height. This keeps the division by
        // rowHeight_ below away from zero.
        for (int c = 0; c < 256; ++c) advance_[c] = std::max(1, fm.horizontalAdvance(QChar(c)));
        maxAdvance_ = *std::max_element(advance_.begin(), advance_.end());
        rowHeight_ = std::max(1, fm.lineSpacing());
    }
    wrapWidth_ = std::max(1, viewport()->width() - 2 * kMargin);

    const TStringList& list = lines_.AsList();
    const std::size_t count = list.Count();
    rowStart_.clear();
    // Most lists have no line that could wrap: then rows are lines, known
    // from the longest line alone, and this pass costs nothing per line.
    std::size_t first = count;
    const bool canWrap = static_cast<long long>(lines_.Longest()) * maxAdvance_ > wrapWidth_;
    // Finds the first line that really wraps. Every line before it takes one row, so its row start
    // equals its index.
    for (std::size_t i = 0; canWrap && i < count; ++i) {
        if (static_cast<long long>(list.Get(i).size()) * maxAdvance_ > wrapWidth_ &&
            RowsOf(list.Get(i)) > 1) {
            first = i;
            break;
        }
    }
    if (first == count) {
        rowCount_ = count;
    } else {
        // The vector has one entry per line plus the total. For lines of 1, 3 and 1 rows it holds
        // 0, 1, 4 and 5, and rowCount_ is 5.
        rowStart_.resize(count + 1);
        for (std::size_t i = 0; i <= first; ++i) rowStart_[i] = i;
        for (std::size_t i = first; i < count; ++i)
            rowStart_[i + 1] = rowStart_[i] + RowsOf(list.Get(i));
        rowCount_ = rowStart_[count];
    }

    const int visibleRows = std::max(1, viewport()->height() / rowHeight_);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visibleRows);
    // The top row can go no further than the last full page. The value is capped at INT_MAX
    // because the scroll bar holds an int.
    bar->setRange(
        0, static_cast<int>(std::min<std::size_t>(
               rowCount_ > static_cast<std::size_t>(visibleRows) ? rowCount_ - visibleRows : 0,
               static_cast<std::size_t>(INT_MAX))));
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&event);
    }
}

std::size_t TLineView::RowCount() {
    EnsureLayout();
    return rowCount_;
}

std::size_t TLineView::TopRow() const {
    return static_cast<std::size_t>(verticalScrollBar()->value());
}

std::pair<std::size_t, std::size_t> TLineView::LineOfRow(std::size_t row) const {
    if (rowStart_.empty()) return {row, 0};
    const auto it = std::upper_bound(rowStart_.begin(), rowStart_.end(), row);
    const std::size_t line = static_cast<std::size_t>(it - rowStart_.begin()) - 1;
    return {line, row - rowStart_[line]};
}

QRect TLineView::CharacterRect(TPos pos) {
    EnsureLayout();
    const TStringList& list = lines_.AsList();
    if (pos.line >= list.Count()) return {};
    const std::string_view text = list.Get(pos.line);
    if (pos.column >= text.size()) return {};
    const std::vector<TSegment> segments = Segments(text);
    std::size_t sub = 0;
    while (sub + 1 < segments.size() && pos.column >= segments[sub].end) ++sub;
    const std::size_t row = (rowStart_.empty() ? pos.line : rowStart_[pos.line]) + sub;
    const long long y =
        (static_cast<long long>(row) - static_cast<long long>(TopRow())) * rowHeight_;
    // A row wholly above or below the viewport gives an empty rectangle.
    if (y < -rowHeight_ || y > viewport()->height()) return {};  // out of sight
    const std::size_t begin = segments[sub].begin;
    const int x = kMargin + AdvanceOf(text.substr(begin, pos.column - begin));
    return {x, static_cast<int>(y), advance_[static_cast<unsigned char>(text[pos.column])],
            rowHeight_};
}

void TLineView::ScrollToLine(std::size_t line) {
    EnsureLayout();
    // Clamping to the last entry of rowStart_, the total, sends a line past the end to the end of
    // the text. Without wrapping, the scroll bar clamps the value to its range.
    const std::size_t row =
        rowStart_.empty() ? line : rowStart_[std::min(line, rowStart_.size() - 1)];
    verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(row, INT_MAX)));
}

void TLineView::CenterLineIfHidden(std::size_t line) {
    EnsureLayout();
    if (line >= lines_.Count()) return;
    const std::size_t first = rowStart_.empty() ? line : rowStart_[line];
    const std::size_t last = rowStart_.empty() ? line : rowStart_[line + 1] - 1;
    const std::size_t top = TopRow();
    const std::size_t rows = static_cast<std::size_t>(std::max(1, verticalScrollBar()->pageStep()));
    if (first >= top && last < top + rows) return;
    const std::size_t height = last + 1 - first;
    // Centres the line's rows in the page. With 20 rows and a line of 3 rows starting at row 100,
    // above = 8, so the top becomes 92. A line taller than the page starts at the top. The inner
    // min keeps lines near the start from going below row 0.
    const std::size_t above = height < rows ? (rows - height) / 2 : 0;
    verticalScrollBar()->setValue(
        static_cast<int>(std::min<std::size_t>(first - std::min(first, above), INT_MAX)));
}

void TLineView::wheelEvent(QWheelEvent* event) {
    EnsureLayout();  // the scroll range may be older than the lines
    QAbstractScrollArea::wheelEvent(event);
}

void TLineView::paintEvent(QPaintEvent*) {
    EnsureLayout();
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    const TStringList& list = lines_.AsList();
    const TPos selBegin = std::min(anchor_, cursor_);
    const TPos selEnd = std::max(anchor_, cursor_);
    const int ascent = QFontMetrics(font()).ascent();

    // Painting starts on the line holding the top row, at that row within it, and stops at the
    // viewport's bottom. Only lines in sight are segmented.
    auto [line, subRow] = LineOfRow(TopRow());
    for (int y = 0; y < viewport()->height() && line < list.Count(); ++line, subRow = 0) {
        const std::string_view text = list.Get(line);
        const std::vector<TSegment> segments = Segments(text);
        for (std::size_t r = subRow; r < segments.size() && y < viewport()->height();
             ++r, y += rowHeight_) {
            const TSegment seg = segments[r];
            const std::string_view part = text.substr(seg.begin, seg.end - seg.begin);
            // The selected part of this row, as columns of the line.
            const std::size_t from = line == selBegin.line ? selBegin.column : 0;
            const std::size_t to = line == selEnd.line ? selEnd.column : text.size();
            const bool lineSelected =
                HasSelection() && line >= selBegin.line && line <= selEnd.line;
            const std::size_t a = std::clamp(from, seg.begin, seg.end);
            const std::size_t b = std::clamp(to, seg.begin, seg.end);
            if (lineSelected && a < b) {
                const int x0 = kMargin + AdvanceOf(part.substr(0, a - seg.begin));
                const int x1 = x0 + AdvanceOf(text.substr(a, b - a));
                painter.fillRect(QRect(x0, y, x1 - x0, rowHeight_), pal.color(QPalette::Highlight));
            }
            // Draw glyph by glyph at the advances used for wrapping and hit
            // testing, so that the three always agree.
            int x = kMargin;
            for (std::size_t i = 0; i < part.size(); ++i) {
                const std::size_t col = seg.begin + i;
                const bool selected = lineSelected && col >= a && col < b;
                painter.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
                // Each byte becomes the Latin-1 character of the same code, drawn on the baseline.
                painter.drawText(x, y + ascent,
                                 QString(QChar(static_cast<unsigned char>(part[i]))));
                x += advance_[static_cast<unsigned char>(part[i])];
            }
        }
    }
    // The caret shows only while the view has the focus and the blink is in its on phase.
    if (hasFocus() && caretOn_) {
        const QRect caret = CaretRect();
        if (!caret.isEmpty()) painter.fillRect(caret, pal.color(QPalette::Text));
    }
    if (hasFocus()) {
        // Where the keys go, seen from afar. Drawn like the highlight of a
        // focused field, whatever the style.
        painter.setPen(pal.color(QPalette::Highlight));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
    }
}

void TLineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The wrap width and the number of rows on a page both depend on the viewport's size.
    InvalidateLayout();
}

void TLineView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    typed_.clear();  // a search as you type starts afresh
    RestartBlink();
    viewport()->update();
}

void TLineView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // The caret is not drawn without the focus, so the blink timer has nothing to do.
    blink_.stop();
    viewport()->update();
}

void TLineView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The width table and row height are rebuilt from the new font at the next layout.
        metricsDirty_ = true;
        InvalidateLayout();
    }
}

}  // namespace wordtrie
