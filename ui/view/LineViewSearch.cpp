// TLineView: keys, and search as you type.
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

#include "LineView.h"

namespace wordtrie {

namespace {

// Letters typed within this pause make one search; then it starts anew.
constexpr qint64 kSearchPauseMs = 1000;

}  // namespace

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
    const TStringList& list = lines_.AsList();
    const std::size_t line = LowerBound(typed_);
    if (line >= list.Count() || !list.Get(line).starts_with(typed_)) return QApplication::beep();
    Select({line, 0}, {line, list.Get(line).size()});
    CenterLineIfHidden(line);
}

}  // namespace wordtrie
