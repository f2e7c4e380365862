// TLineView: selection, the text it gives out, the clipboard, the mouse and
// the context menu.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>

#include "LineView.h"
#include "LineViewPrivate.h"

namespace wordtrie {

using namespace lineview;

TLineView::TPos TLineView::PosAtPoint(QPoint point) {
    EnsureLayout();
    const TStringList& list = lines_.AsList();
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
    const bool had = HasSelection();
    const TPos begin = std::min(anchor_, cursor_), end = std::max(anchor_, cursor_);
    anchor_ = anchor;
    cursor_ = cursor;
    goalColumn_.reset();
    RestartBlink();
    viewport()->update();
    if (!QAccessible::isActive()) return;
    // The caret first, as Qt's own text views tell it, then the selection
    // when it is another one: a plain move without one tells no selection.
    TellCaret();
    const bool changed = HasSelection() ? !had || begin != std::min(anchor_, cursor_) ||
                                              end != std::max(anchor_, cursor_)
                                        : had;
    if (changed) {
        const int a = static_cast<int>(OffsetOf(anchor_)), c = static_cast<int>(OffsetOf(cursor_));
        QAccessibleTextSelectionEvent selection(this, std::min(a, c), std::max(a, c));
        selection.setCursorPosition(c);
        QAccessible::updateAccessibility(&selection);
    }
}

std::optional<TLineView::TPos> TLineView::PosAtViewportPoint(QPoint point) {
    if (!viewport()->rect().contains(point) || lines_.Count() == 0) return std::nullopt;
    return PosAtPoint(point);
}

void TLineView::SelectAll() {
    const TStringList& list = lines_.AsList();
    if (list.Count() == 0) return;
    Select({}, {list.Count() - 1, list.Get(list.Count() - 1).size()});
    OfferSelection();
}

namespace {

// The selection as X11's PRIMARY selection, its text made only when
// another program asks for it: a selection of the whole list is many
// megabytes, and Shift+Down makes a new one at every key.
class TSelectionMime final : public QMimeData {
public:
    explicit TSelectionMime(const TLineView* view) : view_(view) {}
    QStringList formats() const override {
        return {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8")};
    }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (!view_ || !hasFormat(type)) return {};
        return view_->SelectedText();
    }

private:
    QPointer<const TLineView> view_;
};

}  // namespace

void TLineView::OfferSelection() const {
    QClipboard* clipboard = QApplication::clipboard();
    if (!HasSelection() || !clipboard->supportsSelection()) return;
    clipboard->setMimeData(new TSelectionMime(this),
                           QClipboard::Selection);  // the clipboard owns it
}

QString TLineView::TextBetween(TPos from, TPos to) const {
    const TStringList& list = lines_.AsList();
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
    const TStringList& list = lines_.AsList();
    if (list.Count() == 0) return {};
    return TextBetween({}, {list.Count() - 1, list.Get(list.Count() - 1).size()});
}

void TLineView::Copy() const {
    if (HasSelection()) QApplication::clipboard()->setText(SelectedText());
}

std::size_t TLineView::OffsetOf(TPos pos) const {
    return lines_.AsList().Offset(pos.line) + pos.line + pos.column;
}

TLineView::TPos TLineView::PosAt(std::size_t offset) const {
    const TStringList& list = lines_.AsList();
    if (list.Count() == 0) return {};
    // The last line whose start is at or before `offset`; line 0 always is.
    const auto startsBy = [&](std::size_t line) { return OffsetOf({line, 0}) <= offset; };
    const std::size_t line = PartitionLine(list.Count(), startsBy) - 1;
    return {line, std::min(offset - OffsetOf({line, 0}), list.Get(line).size())};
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
    OfferSelection();
}

void TLineView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A line is one word: a double click selects it.
    const TPos pos = PosAtPoint(event->position().toPoint());
    if (pos.line < lines_.Count()) Select({pos.line, 0}, {pos.line, lines_.Get(pos.line).size()});
    OfferSelection();
}

void TLineView::contextMenuEvent(QContextMenuEvent* event) {
    // The mouse's menu opens at the pointer, the keyboard's at the caret.
    const QPoint at =
        event->reason() == QContextMenuEvent::Keyboard ? KeyboardMenuPos() : event->globalPos();
    // One menu for the view's life, refilled each time: Qt ties the screen
    // reader's item of a shared action (undo, redo) to the first menu that
    // showed it, and a later menu's highlight on it would go untold.
    if (!menu_) {
        menu_ = new QMenu(this);
        menu_->setObjectName(QStringLiteral("OutputMemoMenu"));
    }
    if (menu_->isVisible()) return;
    menu_->clear();  // deletes its own items, not the window's
    // The window's actions on the view (undo, redo) come first.
    if (!actions().isEmpty()) {
        menu_->addActions(actions());
        menu_->addSeparator();
    }
    QAction* copy = menu_->addAction(QStringLiteral("Копировать"), this, &TLineView::Copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutVisibleInContextMenu(true);
    copy->setEnabled(HasSelection());
    QAction* all = menu_->addAction(QStringLiteral("Выделить всё"), this, &TLineView::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setShortcutVisibleInContextMenu(true);
    all->setEnabled(lines_.Count() > 0);
    // From the keyboard, the first item is highlighted, so that a screen
    // reader says where the menu begins.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QList<QAction*> items = menu_->actions();
        const auto first = std::find_if(items.begin(), items.end(), [](const QAction* a) {
            return a->isEnabled() && !a->isSeparator();
        });
        if (first != items.end()) menu_->setActiveAction(*first);
    }
    menu_->exec(at);
}

}  // namespace wordtrie
