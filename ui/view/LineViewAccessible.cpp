#include "LineViewAccessible.h"

#include <QAccessibleWidget>

#include "LineView.h"

namespace wordtrie {

namespace {

class TLineViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TLineViewAccessible(TLineView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return View()->Text();
        if (t == QAccessible::Description) {
            // How many words first: it changes with every command.
            const QString about = QAccessibleWidget::text(t);
            const QString count = WordCountText(View()->Lines().Count());
            return about.isEmpty() || about == count ? count : count + QStringLiteral(". ") + about;
        }
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !View()->HasSelection()) return;
        const std::size_t a = View()->OffsetOf(View()->Anchor());
        const std::size_t b = View()->OffsetOf(View()->Cursor());
        *start = static_cast<int>(std::min(a, b));
        *end = static_cast<int>(std::max(a, b));
    }
    int selectionCount() const override { return View()->HasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { View()->Select(View()->Cursor(), View()->Cursor()); }
    void setSelection(int, int start, int end) override {
        View()->Select(View()->PosAt(Clamp(start)), View()->PosAt(Clamp(end)));
    }
    int cursorPosition() const override {
        return static_cast<int>(View()->OffsetOf(View()->Cursor()));
    }
    void setCursorPosition(int position) override {
        const TLineView::TPos pos = View()->PosAt(Clamp(position));
        View()->Select(pos, pos);
    }
    QString text(int startOffset, int endOffset) const override {
        const std::size_t start = Clamp(startOffset), end = Clamp(endOffset);
        if (start >= end) return {};
        return View()->TextBetween(View()->PosAt(start), View()->PosAt(end));
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        if (offset <= 0) {
            *start = *end = -1;
            return {};
        }
        return textAtOffset(type == QAccessible::LineBoundary ? LineStart(offset) - 1 : offset - 1,
                            type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        int s = 0, e = 0;
        textAtOffset(offset, type, &s, &e);
        if (e >= characterCount()) {
            *start = *end = -1;
            return {};
        }
        return textAtOffset(e + (type == QAccessible::LineBoundary ? 1 : 0), type, start, end);
    }
    // Lines hold one word each, so word, sentence and line boundaries agree.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        const int count = characterCount();
        if (type == QAccessible::CharBoundary) {
            *start = std::clamp(offset, 0, count);
            *end = std::min(*start + 1, count);
        } else if (type == QAccessible::NoBoundary) {
            *start = 0;
            *end = count;
        } else {
            const TLineView::TPos pos = View()->PosAt(Clamp(offset));
            *start = static_cast<int>(View()->OffsetOf({pos.line, 0}));
            *end = *start + static_cast<int>(
                                View()->Lines().Count() ? View()->Lines().Get(pos.line).size() : 0);
        }
        return text(*start, *end);
    }
    // Both in screen coordinates.
    QRect characterRect(int offset) const override {
        if (offset < 0 || offset >= characterCount()) return {};
        const QRect rect = View()->CharacterRect(View()->PosAt(Clamp(offset)));
        if (rect.isEmpty()) return {};
        return rect.translated(View()->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        const auto pos = View()->PosAtViewportPoint(View()->viewport()->mapFromGlobal(point));
        return pos ? static_cast<int>(View()->OffsetOf(*pos)) : -1;
    }
    int characterCount() const override {
        const TStringList& list = View()->Lines().AsList();
        return list.Count() ? static_cast<int>(list.TotalBytes() + list.Count() - 1) : 0;
    }
    void scrollToSubstring(int startIndex, int) override {
        View()->ScrollToLine(View()->PosAt(Clamp(startIndex)).line);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    TLineView* View() const { return static_cast<TLineView*>(widget()); }
    std::size_t Clamp(int offset) const {
        return static_cast<std::size_t>(std::clamp(offset, 0, characterCount()));
    }
    int LineStart(int offset) const {
        return static_cast<int>(View()->OffsetOf({View()->PosAt(Clamp(offset)).line, 0}));
    }
};

}  // namespace

QAccessibleInterface* LineViewAccessibleFactory(const QString& className, QObject* object) {
    // Qt asks once for each class from the object's own up to QObject: answer
    // at TLineView's, so that a subclass's own factory is asked first.
    if (className != QLatin1StringView(TLineView::staticMetaObject.className())) return nullptr;
    // Qt owns the interfaces its factories make, and deletes them itself.
    if (auto* view = qobject_cast<TLineView*>(object)) return new TLineViewAccessible(view);
    return nullptr;
}

}  // namespace wordtrie
