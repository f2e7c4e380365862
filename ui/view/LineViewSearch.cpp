// TLineView: keys, and search as you type. The keys that move the caret
// are in LineViewCaret.cpp.
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <algorithm>

#include "LineView.h"
#include "Speech.h"

namespace wordtrie {

namespace {

// Letters typed within this pause make one search; then it starts anew.
constexpr qint64 kSearchPauseMs = 1000;

}  // namespace

void TLineView::keyPressEvent(QKeyEvent* event) {
    EnsureLayout();
    if (event->matches(QKeySequence::Copy)) return Copy();
    if (event->matches(QKeySequence::SelectAll)) return SelectAll();
    // The menu key, and Shift+F10 as in other desktops' programs. Where the
    // window system makes a menu event of the menu key itself, that comes
    // first and its menu takes the key.
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), KeyboardMenuPos(),
                               event->modifiers());
        return contextMenuEvent(&menu);
    }
    if (MoveCaretByKey(event)) return;
    if (!KeyboardSearch(event)) QAbstractScrollArea::keyPressEvent(event);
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
    if (line >= list.Count() || !list.Get(line).starts_with(typed_)) {
        // The beep says nothing to whom it does not reach.
        Speak(this, SearchMissText(
                        QString::fromLatin1(typed_.data(), static_cast<qsizetype>(typed_.size()))));
        return QApplication::beep();
    }
    // The caret at the word's start, where a screen reader reads from.
    Select({line, list.Get(line).size()}, {line, 0});
    CenterLineIfHidden(line);
}

}  // namespace wordtrie
