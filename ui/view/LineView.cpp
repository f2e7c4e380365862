#include "LineView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <utility>

#include "LineViewAccessible.h"

namespace wordtrie {

namespace {

constexpr int kMargin = 2;
// A reset tells assistive tools the beginning of the old and the new text,
// no more: a screen reader reads on through the text interface.
constexpr qsizetype kAnnouncedChars = 4096;
// Letters typed within this pause make one search; then it starts anew.
constexpr qint64 kSearchPauseMs = 1000;

QString Latin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QString WordCountText(std::size_t count) {
    const std::size_t units = count % 10, tens = count % 100;
    const QString noun = units == 1 && tens != 11 ? QStringLiteral("слово")
                         : units >= 2 && units <= 4 && (tens < 12 || tens > 14)
                             ? QStringLiteral("слова")
                             : QStringLiteral("слов");
    return QLocale(QLocale::Russian).toString(static_cast<qulonglong>(count)) + QLatin1Char(' ') +
           noun;
}

// --- TViewLines ----------------------------------------------------------------

void TViewLines::Clear() {
    Changing();
    lines_.Clear();
    longest_ = 0;
}

void TViewLines::Add(std::string_view line) {
    Changing();
    lines_.Add(line);
    longest_ = std::max(longest_, line.size());
}

void TViewLines::Swap(TStringList& list) {
    Changing();
    std::swap(lines_, list);
    longest_ = 0;
    for (std::size_t i = 0, count = lines_.Count(); i < count; ++i)
        longest_ = std::max(longest_, lines_.Get(i).size());
}

void TViewLines::Changing() {
    if (!view_.changing_) view_.LinesChanging();
    if (!view_.changeSignalled_) view_.LinesChanged();
}

// --- TLineView ------------------------------------------------------------------

TLineView::TLineView(QWidget* parent) : QAbstractScrollArea(parent), lines_(*this) {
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

void TLineView::LinesChanging() {
    changing_ = true;
    countBefore_ = List().Count();
    selectedBefore_ = HasSelection();
    headBeforeWhole_ = false;
    headBefore_ = QAccessible::isActive() ? Head(&headBeforeWhole_) : QString();
    // Lines filled without ShowChange still get their count shown.
    QMetaObject::invokeMethod(this, &TLineView::UpdateWordCount, Qt::QueuedConnection);
}

QString TLineView::Head(bool* whole) const {
    const TStringList& list = List();
    QString head;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const std::string_view line = list.Get(i);
        const qsizetype room = kAnnouncedChars - head.size() - (i ? 1 : 0);
        if (static_cast<std::size_t>(std::max<qsizetype>(room, 0)) < line.size()) {
            if (i == 0) head = Latin1(line.substr(0, kAnnouncedChars));
            *whole = false;
            return head;
        }
        if (i) head += QLatin1Char('\n');
        head += Latin1(line);
    }
    *whole = true;
    return head;
}

void TLineView::ShowChange(const TLineChange& change) {
    if (changing_) {
        changing_ = false;
        Announce(change);
        headBefore_.clear();
    }
    UpdateWordCount();

    const TStringList& list = List();
    const std::optional<std::string_view>& word = change.Word();
    const bool placed = change.Kind() == TLineChange::TKind::Inserted ||
                        change.Kind() == TLineChange::TKind::Removed ||
                        change.Kind() == TLineChange::TKind::Nothing;
    if (!placed || !word || list.Count() == 0) {
        ScrollToLine(0);
    } else {
        const std::size_t line = LowerBound(*word);
        // A word that is there stands out; a removed one leaves its place.
        if (change.Kind() != TLineChange::TKind::Removed && line < list.Count() &&
            list.Get(line) == *word)
            Select({line, 0}, {line, word->size()});
        CenterLineIfHidden(std::min(line, list.Count() - 1));
    }
    // The refill took the old selection away: tools hear that it is gone.
    if (std::exchange(selectedBefore_, false) && !HasSelection() && QAccessible::isActive()) {
        QAccessibleTextSelectionEvent selection(this, 0, 0);
        selection.setCursorPosition(0);
        QAccessible::updateAccessibility(&selection);
    }
}

void TLineView::Announce(const TLineChange& change) {
    if (!QAccessible::isActive()) return;
    using TKind = TLineChange::TKind;
    const TStringList& list = List();
    const std::size_t count = list.Count();
    TKind kind = change.Kind();
    if (kind == TKind::Filtered) kind = count == countBefore_ ? TKind::Nothing : TKind::Reset;
    // A word told that does not fit the lines is told as no more than a reset.
    if (kind == TKind::Inserted || kind == TKind::Removed) {
        const std::string_view word = change.Word().value_or(std::string_view());
        const std::size_t line = LowerBound(word);
        const bool there = line < count && list.Get(line) == word;
        const bool fits = kind == TKind::Inserted ? there && count == countBefore_ + 1
                                                  : !there && count + 1 == countBefore_;
        if (!change.Word() || !fits) kind = TKind::Reset;
    }
    switch (kind) {
        case TKind::Nothing:
        case TKind::Filtered:
            return;
        case TKind::Inserted:
        case TKind::Removed: {
            // The word's line with the break that joins it to the others.
            const std::string_view word = *change.Word();
            const std::size_t line = LowerBound(word);
            const std::size_t others = kind == TKind::Inserted ? count - 1 : count;
            QString text = Latin1(word);
            std::size_t offset = line < count ? OffsetOf({line, 0}) : 0;
            if (others > 0 && line < others) {
                text += QLatin1Char('\n');
            } else if (others > 0) {  // the last line: the break comes before it
                text.prepend(QLatin1Char('\n'));
                offset = OffsetOf({others - 1, list.Get(others - 1).size()});
            }
            if (text.isEmpty()) return;  // the empty word alone: no text changed
            if (kind == TKind::Inserted) {
                QAccessibleTextInsertEvent event(this, static_cast<int>(offset), text);
                QAccessible::updateAccessibility(&event);
            } else {
                QAccessibleTextRemoveEvent event(this, static_cast<int>(offset), text);
                QAccessible::updateAccessibility(&event);
            }
            return;
        }
        case TKind::Reset: {
            bool whole = false;
            const QString head = Head(&whole);
            if (whole && headBeforeWhole_ && head == headBefore_) return;
            QAccessibleTextUpdateEvent event(this, 0, headBefore_, head);
            QAccessible::updateAccessibility(&event);
            return;
        }
    }
}

void TLineView::UpdateWordCount() {
    const std::size_t count = List().Count();
    if (count == countShown_) return;
    countShown_ = count;
    setToolTip(WordCountText(count));
    // The accessible description holds the count too.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

std::size_t TLineView::LowerBound(std::string_view word) const {
    const TStringList& list = List();
    std::size_t lo = 0, hi = list.Count();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (list.Get(mid) < word)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void TLineView::LinesChanged() {
    // Called once per burst of changes: the first change of a refresh.
    changeSignalled_ = true;
    anchor_ = cursor_ = TPos{};
    typed_.clear();
    InvalidateLayout();
}

void TLineView::InvalidateLayout() {
    layoutDirty_ = true;
    viewport()->update();
}

int TLineView::AdvanceOf(std::string_view text) const {
    int width = 0;
    for (char ch : text) width += advance_[static_cast<unsigned char>(ch)];
    return width;
}

std::size_t TLineView::RowsOf(std::string_view line) const {
    if (static_cast<long long>(line.size()) * maxAdvance_ <= wrapWidth_) return 1;
    return Segments(line).size();
}

std::vector<TLineView::TSegment> TLineView::Segments(std::string_view line) const {
    std::vector<TSegment> segments;
    std::size_t begin = 0;
    int x = 0;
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
        for (int c = 0; c < 256; ++c) advance_[c] = std::max(1, fm.horizontalAdvance(QChar(c)));
        maxAdvance_ = *std::max_element(advance_.begin(), advance_.end());
        rowHeight_ = std::max(1, fm.lineSpacing());
    }
    wrapWidth_ = std::max(1, viewport()->width() - 2 * kMargin);

    const TStringList& list = List();
    const std::size_t count = list.Count();
    rowStart_.clear();
    // Most lists have no line that could wrap: then rows are lines, known
    // from the longest line alone, and this pass costs nothing per line.
    std::size_t first = count;
    const bool canWrap = static_cast<long long>(lines_.Longest()) * maxAdvance_ > wrapWidth_;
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
        rowStart_.resize(count + 1);
        for (std::size_t i = 0; i <= first; ++i) rowStart_[i] = i;
        for (std::size_t i = first; i < count; ++i)
            rowStart_[i + 1] = rowStart_[i] + RowsOf(list.Get(i));
        rowCount_ = rowStart_[count];
    }

    const int visibleRows = std::max(1, viewport()->height() / rowHeight_);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visibleRows);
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

void TLineView::ScrollToLine(std::size_t line) {
    EnsureLayout();
    const std::size_t row =
        rowStart_.empty() ? line : rowStart_[std::min(line, rowStart_.size() - 1)];
    verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(row, INT_MAX)));
}

void TLineView::EnsureLineVisible(std::size_t line) {
    EnsureLayout();
    if (line >= List().Count()) return;
    const std::size_t first = rowStart_.empty() ? line : rowStart_[line];
    const std::size_t last = rowStart_.empty() ? line : rowStart_[line + 1] - 1;
    QScrollBar* bar = verticalScrollBar();
    const std::size_t top = TopRow();
    const std::size_t rows = static_cast<std::size_t>(std::max(1, bar->pageStep()));
    if (first < top)
        bar->setValue(static_cast<int>(std::min<std::size_t>(first, INT_MAX)));
    else if (last >= top + rows)
        // As much of the line as fits, from its first row on.
        bar->setValue(
            static_cast<int>(std::min<std::size_t>(std::min(first, last + 1 - rows), INT_MAX)));
}

void TLineView::CenterLineIfHidden(std::size_t line) {
    EnsureLayout();
    if (line >= List().Count()) return;
    const std::size_t first = rowStart_.empty() ? line : rowStart_[line];
    const std::size_t last = rowStart_.empty() ? line : rowStart_[line + 1] - 1;
    const std::size_t top = TopRow();
    const std::size_t rows = static_cast<std::size_t>(std::max(1, verticalScrollBar()->pageStep()));
    if (first >= top && last < top + rows) return;
    const std::size_t height = last + 1 - first;
    const std::size_t above = height < rows ? (rows - height) / 2 : 0;
    verticalScrollBar()->setValue(
        static_cast<int>(std::min<std::size_t>(first - std::min(first, above), INT_MAX)));
}

void TLineView::paintEvent(QPaintEvent*) {
    EnsureLayout();
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    const TStringList& list = List();
    const TPos selBegin = std::min(anchor_, cursor_);
    const TPos selEnd = std::max(anchor_, cursor_);
    const int ascent = QFontMetrics(font()).ascent();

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
                painter.drawText(x, y + ascent,
                                 QString(QChar(static_cast<unsigned char>(part[i]))));
                x += advance_[static_cast<unsigned char>(part[i])];
            }
        }
    }
    if (hasFocus()) {
        // Where the keys go: the view has no text cursor to show it. Drawn
        // like the highlight of a focused field, whatever the style.
        painter.setPen(pal.color(QPalette::Highlight));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
    }
}

void TLineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    InvalidateLayout();
}

void TLineView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    typed_.clear();  // a search as you type starts afresh
    viewport()->update();
}

void TLineView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TLineView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("OutputMemoMenu"));
    // The window's actions on the view (undo, redo) come first.
    if (!actions().isEmpty()) {
        menu.addActions(actions());
        menu.addSeparator();
    }
    QAction* copy = menu.addAction(QStringLiteral("Копировать"), this, &TLineView::Copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(HasSelection());
    QAction* all = menu.addAction(QStringLiteral("Выделить всё"), this, &TLineView::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(List().Count() > 0);
    menu.exec(event->globalPos());
}

void TLineView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        metricsDirty_ = true;
        InvalidateLayout();
    }
}

// --- Selection ------------------------------------------------------------------

TLineView::TPos TLineView::PosAtPoint(QPoint point) {
    EnsureLayout();
    const TStringList& list = List();
    if (list.Count() == 0) return {};
    const long long row =
        static_cast<long long>(TopRow()) + (point.y() < 0 ? -1 : point.y() / rowHeight_);
    if (row < 0) return {};
    if (static_cast<std::size_t>(row) >= rowCount_)
        return {list.Count() - 1, list.Get(list.Count() - 1).size()};
    const auto [line, subRow] = LineOfRow(static_cast<std::size_t>(row));
    const std::string_view text = list.Get(line);
    const TSegment seg = Segments(text)[subRow];
    int x = kMargin;
    for (std::size_t col = seg.begin; col < seg.end; ++col) {
        const int w = advance_[static_cast<unsigned char>(text[col])];
        if (point.x() < x + w / 2) return {line, col};
        x += w;
    }
    return {line, seg.end};
}

void TLineView::Select(TPos anchor, TPos cursor) {
    const bool changed = anchor != anchor_ || cursor != cursor_;
    anchor_ = anchor;
    cursor_ = cursor;
    viewport()->update();
    if (changed && QAccessible::isActive()) {
        const int a = static_cast<int>(OffsetOf(anchor_)), c = static_cast<int>(OffsetOf(cursor_));
        QAccessibleTextSelectionEvent selection(this, std::min(a, c), std::max(a, c));
        selection.setCursorPosition(c);
        QAccessible::updateAccessibility(&selection);
    }
}

QRect TLineView::CharacterRect(TPos pos) {
    EnsureLayout();
    const TStringList& list = List();
    if (pos.line >= list.Count()) return {};
    const std::string_view text = list.Get(pos.line);
    if (pos.column >= text.size()) return {};
    const std::vector<TSegment> segments = Segments(text);
    std::size_t sub = 0;
    while (sub + 1 < segments.size() && pos.column >= segments[sub].end) ++sub;
    const std::size_t row = (rowStart_.empty() ? pos.line : rowStart_[pos.line]) + sub;
    const long long y =
        (static_cast<long long>(row) - static_cast<long long>(TopRow())) * rowHeight_;
    if (y < -rowHeight_ || y > viewport()->height()) return {};  // out of sight
    const std::size_t begin = segments[sub].begin;
    const int x = kMargin + AdvanceOf(text.substr(begin, pos.column - begin));
    return {x, static_cast<int>(y), advance_[static_cast<unsigned char>(text[pos.column])],
            rowHeight_};
}

std::optional<TLineView::TPos> TLineView::PosAtViewportPoint(QPoint point) {
    if (!viewport()->rect().contains(point) || List().Count() == 0) return std::nullopt;
    return PosAtPoint(point);
}

void TLineView::SelectAll() {
    const TStringList& list = List();
    if (list.Count() == 0) return;
    Select({}, {list.Count() - 1, list.Get(list.Count() - 1).size()});
}

QString TLineView::TextBetween(TPos from, TPos to) const {
    const TStringList& list = List();
    if (list.Count() == 0 || !(from < to)) return {};
    to = std::min(to, TPos{list.Count() - 1, list.Get(list.Count() - 1).size()});
    QString text;
    if (!(from < to)) return text;
    text.reserve(static_cast<qsizetype>(OffsetOf(to) - std::min(OffsetOf(from), OffsetOf(to))));
    for (std::size_t line = from.line; line <= to.line; ++line) {
        const std::string_view bytes = list.Get(line);
        const std::size_t a = line == from.line ? std::min(from.column, bytes.size()) : 0;
        const std::size_t b = line == to.line ? std::min(to.column, bytes.size()) : bytes.size();
        if (a < b) text += Latin1(bytes.substr(a, b - a));
        if (line != to.line) text += QLatin1Char('\n');
    }
    return text;
}

QString TLineView::SelectedText() const {
    return TextBetween(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
}

QString TLineView::Text() const {
    const TStringList& list = List();
    if (list.Count() == 0) return {};
    return TextBetween({}, {list.Count() - 1, list.Get(list.Count() - 1).size()});
}

void TLineView::Copy() const {
    if (HasSelection()) QApplication::clipboard()->setText(SelectedText());
}

std::size_t TLineView::OffsetOf(TPos pos) const {
    return List().Offset(pos.line) + pos.line + pos.column;
}

TLineView::TPos TLineView::PosAt(std::size_t offset) const {
    const TStringList& list = List();
    if (list.Count() == 0) return {};
    // The last line whose start is at or before `offset`.
    std::size_t lo = 0, hi = list.Count();
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (OffsetOf({mid, 0}) <= offset ? lo : hi) = mid;
    }
    return {lo, std::min(offset - OffsetOf({lo, 0}), list.Get(lo).size())};
}

void TLineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const TPos pos = PosAtPoint(event->position().toPoint());
    Select(event->modifiers() & Qt::ShiftModifier ? anchor_ : pos, pos);
    selecting_ = true;
}

void TLineView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return;
    const QPoint p = event->position().toPoint();
    // Dragging past an edge scrolls that way.
    if (p.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (p.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    Select(anchor_, PosAtPoint(p));
}

void TLineView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    selecting_ = false;
    if (HasSelection() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
}

void TLineView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A line is one word: a double click selects it.
    const TPos pos = PosAtPoint(event->position().toPoint());
    if (pos.line < List().Count()) Select({pos.line, 0}, {pos.line, List().Get(pos.line).size()});
}

void TLineView::wheelEvent(QWheelEvent* event) {
    EnsureLayout();  // the scroll range may be older than the lines
    QAbstractScrollArea::wheelEvent(event);
}

void TLineView::keyPressEvent(QKeyEvent* event) {
    EnsureLayout();
    if (event->matches(QKeySequence::Copy)) return Copy();
    if (event->matches(QKeySequence::SelectAll)) return SelectAll();
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
        case Qt::Key_Up:
            return bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        case Qt::Key_Down:
            return bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        case Qt::Key_PageUp:
            return bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        case Qt::Key_PageDown:
            return bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        case Qt::Key_Home:
            return bar->triggerAction(QAbstractSlider::SliderToMinimum);
        case Qt::Key_End:
            return bar->triggerAction(QAbstractSlider::SliderToMaximum);
        default:
            if (!KeyboardSearch(event)) QAbstractScrollArea::keyPressEvent(event);
    }
}

// --- Search as you type ---------------------------------------------------------

void TLineView::BeginKeyboardSearch() {
    typed_.clear();
    setFocus(Qt::ShortcutFocusReason);
}

bool TLineView::KeyboardSearch(QKeyEvent* event) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // A pause ends the search: what comes next starts a new one.
    if (lastTyped_.isValid() && lastTyped_.elapsed() > kSearchPauseMs) typed_.clear();
    switch (event->key()) {
        case Qt::Key_Escape:
            if (typed_.empty()) return false;
            typed_.clear();
            return true;
        case Qt::Key_Backspace:
            if (typed_.empty()) return false;
            typed_.pop_back();
            lastTyped_.start();
            if (!typed_.empty()) FindTyped();
            return true;
        default:
            break;
    }
    const QString text = event->text();
    if (text.isEmpty() ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }))
        return false;
    // Characters beyond Latin-1 become '?', which begins no word.
    typed_ += text.toLatin1().toStdString();
    lastTyped_.start();
    FindTyped();
    return true;
}

void TLineView::FindTyped() {
    // The list is sorted: if any line begins with what was typed, the first
    // line not before it does.
    const TStringList& list = List();
    const std::size_t line = LowerBound(typed_);
    if (line >= list.Count() || !list.Get(line).starts_with(typed_)) return QApplication::beep();
    Select({line, 0}, {line, list.Get(line).size()});
    CenterLineIfHidden(line);
}

}  // namespace wordtrie
