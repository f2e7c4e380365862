// TLineView: what assistive tools are told after the lines change, and the
// word count.
#include <QAccessible>
#include <QLocale>
#include <algorithm>
#include <utility>

#include "LineView.h"
#include "LineViewPrivate.h"

namespace wordtrie {

using namespace lineview;

namespace {

// A reset tells assistive tools the beginning of the old and the new text,
// no more: a screen reader reads on through the text interface.
constexpr qsizetype kAnnouncedChars = 4096;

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

void TLineView::BeginChange() {
    changing_ = true;
    countBefore_ = lines_.Count();
    selectedBefore_ = HasSelection();
    headBeforeWhole_ = false;
    headBefore_ = QAccessible::isActive() ? Head(&headBeforeWhole_) : QString();
    // Lines filled without ShowChange still get their count shown.
    QMetaObject::invokeMethod(this, &TLineView::UpdateWordCount, Qt::QueuedConnection);
}

QString TLineView::Head(bool* whole) const {
    const TStringList& list = lines_.AsList();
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
    const bool changed = changing_;
    if (changing_) {
        changing_ = false;
        Announce(change);
        headBefore_.clear();
    }
    UpdateWordCount();

    const TStringList& list = lines_.AsList();
    const std::optional<std::string_view> word = change.Word();
    // Nothing changed and no word to show: the view stays as it is.
    if (!changed && change.Kind() == TLineChange::TKind::Nothing && !word) return;
    const bool placed = change.Kind() == TLineChange::TKind::Inserted ||
                        change.Kind() == TLineChange::TKind::Removed ||
                        change.Kind() == TLineChange::TKind::Nothing;
    if (!placed || !word || list.Count() == 0) {
        ScrollToLine(0);
        Select({}, {});
    } else {
        const std::size_t line = change.Line();
        const std::size_t shown = std::min(line, list.Count() - 1);
        // A word that is there stands out, the caret at its start; a removed
        // one leaves the caret at the word after it, or the last.
        if (change.Kind() != TLineChange::TKind::Removed && line < list.Count() &&
            list.Get(line) == *word)
            Select({line, word->size()}, {line, 0});
        else
            Select({shown, 0}, {shown, 0});
        CenterLineIfHidden(shown);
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
    const TStringList& list = lines_.AsList();
    const std::size_t count = list.Count();
    TKind kind = change.Kind();
    if (kind == TKind::Shrunk) kind = count == countBefore_ ? TKind::Nothing : TKind::Reset;
    // A word told that does not fit the lines is told as no more than a reset.
    if (kind == TKind::Inserted || kind == TKind::Removed) {
        const std::string_view word = change.Word().value_or(std::string_view());
        const std::size_t line = change.Line();
        const bool there = line < count && list.Get(line) == word;
        const bool fits = kind == TKind::Inserted
                              ? there && count == countBefore_ + 1
                              : !there && line <= count && count + 1 == countBefore_;
        if (!change.Word() || !fits) kind = TKind::Reset;
    }
    switch (kind) {
        case TKind::Nothing:
        case TKind::Shrunk:
            return;
        case TKind::Inserted:
        case TKind::Removed: {
            // The word's line with the break that joins it to the others.
            const std::string_view word = *change.Word();
            const std::size_t line = change.Line();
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
    const std::size_t count = lines_.Count();
    if (count == countShown_) return;
    countShown_ = count;
    setToolTip(WordCountText(count));
    // The accessible description holds the count too.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace wordtrie
