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
            QString count = WordCountText(View()->Lines().Count());
            if (!View()->FileName().isEmpty()) count += QStringLiteral(", ") + View()->FileName();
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
    // Lines hold one word each, so word, sentence, paragraph and line
    // boundaries agree: the line, without its line end.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        *start = *end = -1;
        if (offset < 0 || offset > characterCount() || type == QAccessible::NoBoundary) return {};
        const int before = type == QAccessible::CharBoundary ? offset : LineStart(offset);
        if (before <= 0) return {};
        return textAtOffset(before - 1, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        *start = *end = -1;
        const int count = characterCount();
        if (offset < 0 || offset > count || type == QAccessible::NoBoundary) return {};
        // Past the line end ('\n') for a line, past the character for one.
        const int after = type == QAccessible::CharBoundary ? offset + 1 : LineEnd(offset) + 1;
        if (after >= count + (type == QAccessible::CharBoundary ? 0 : 1)) return {};
        return textAtOffset(after, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        const int count = characterCount();
        *start = *end = -1;
        if (offset < 0 || offset > count) return {};
        if (type == QAccessible::CharBoundary) {
            *start = offset;
            *end = std::min(offset + 1, count);
        } else if (type == QAccessible::NoBoundary) {
            *start = 0;
            *end = count;
        } else {
            // From the listing: the line's bounds, never the whole text.
            *start = LineStart(offset);
            *end = LineEnd(offset);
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
    // One run without attributes over the whole text: a screen reader cuts
    // what it says at the runs' ends, and an empty run cut the last letter.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        const int count = characterCount();
        if (offset < 0 || offset > count) {
            *startOffset = *endOffset = -1;
            return {};
        }
        *startOffset = 0;
        *endOffset = count;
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
    // Where the line at `offset` ends, before its '\n'.
    int LineEnd(int offset) const {
        const TViewLines& lines = View()->Lines();
        if (lines.Count() == 0) return 0;
        const std::size_t line = View()->PosAt(Clamp(offset)).line;
        return static_cast<int>(View()->OffsetOf({line, lines.Get(line).size()}));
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
