#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LineChange.h"
#include "Listing.h"

class QMenu;

namespace wordtrie {

// Who hears that the lines are about to change: the view that shows them.
class TLinesWatcher {
public:
    // Before each change of the lines.
    virtual void LinesChanging() = 0;

protected:
    ~TLinesWatcher() = default;
};

// The view's line list. Changing it only marks the view for a new layout;
// the work of showing the lines happens once, at the next paint.
class TViewLines final : public TListing {
public:
    explicit TViewLines(TLinesWatcher& watcher) : watcher_(watcher) {}

    void Clear() override;
    void Add(std::string_view line) override;
    std::size_t Count() const override { return lines_.Count(); }
    std::string_view Get(std::size_t index) const override { return lines_.Get(index); }
    void ReserveMore(std::size_t lines, std::size_t bytes) override {
        lines_.ReserveMore(lines, bytes);
    }
    void ReleaseSpare() override { lines_.ReleaseSpare(); }

    const TStringList& AsList() const override { return lines_; }
    void Swap(TStringList& list) override;
    void Insert(std::size_t index, std::string_view line) override;
    void Erase(std::size_t index) override;
    // At least the bytes in the longest line: while that cannot wrap, no
    // line can.
    std::size_t Longest() const { return longest_; }

private:
    TLinesWatcher& watcher_;
    TStringList lines_;
    std::size_t longest_ = 0;
};

// "1 слово", "2 слова", "5 слов": a number of words in Russian, its digits
// grouped as the Russian locale groups them.
QString WordCountText(std::size_t count);

// A read-only multi-line text view for very long lists: it lays out and
// paints only the lines in sight, wraps long lines at its width, scrolls
// without showing scroll bars, and lets the user select and copy text.
// Lines are 8-bit and shown as Latin-1. Its caret, drawn while it has the
// focus, is where the keys move and what screen readers follow. Its member
// functions are spread over the LineView*.cpp files by job.
class TLineView : public QAbstractScrollArea, private TLinesWatcher {
    Q_OBJECT

public:
    // A place in the text: a line and a byte within it.
    struct TPos {
        std::size_t line = 0;
        std::size_t column = 0;
        auto operator<=>(const TPos&) const = default;
    };

    explicit TLineView(QWidget* parent = nullptr);

    // The lines shown: changing them marks the view for a new layout.
    TViewLines& Lines() { return lines_; }
    const TViewLines& Lines() const { return lines_; }

    // To be called once the lines are refilled: tells assistive tools what
    // changed since the last call and shows its place (see TLineChange).
    // The word count follows the lines even without it.
    void ShowChange(const TLineChange& change);

    // The name of the file the lines are of, told after the word count to
    // screen readers; empty for none.
    void SetFileName(const QString& name) { fileName_ = name; }
    const QString& FileName() const { return fileName_; }

    // Every line, each but the last followed by '\n'.
    QString Text() const;
    // The text from `from` to `to`, lines joined by '\n'; empty unless from < to.
    QString TextBetween(TPos from, TPos to) const;
    QString SelectedText() const;
    bool HasSelection() const { return anchor_ != cursor_; }
    void Select(TPos anchor, TPos cursor);
    void SelectAll();
    void Copy() const;

    // Visual rows after wrapping, and the first one in sight.
    std::size_t RowCount();
    std::size_t TopRow() const;
    // Flat character offsets, with '\n' between lines, for assistive tools.
    std::size_t OffsetOf(TPos pos) const;
    TPos PosAt(std::size_t offset) const;
    TPos Anchor() const { return anchor_; }
    // The caret: the moving end of the selection.
    TPos Cursor() const { return cursor_; }
    // Where the caret is drawn, in viewport coordinates; empty when it is
    // out of sight.
    QRect CaretRect();
    void ScrollToLine(std::size_t line);
    // Brings `line` to the middle of the view, unless it is wholly in sight.
    void CenterLineIfHidden(std::size_t line);
    // The first line not before `word`: where it is, or would go, in the
    // sorted list.
    std::size_t LowerBound(std::string_view word) const;
    // Where a character is drawn, in viewport coordinates; empty when it is
    // out of sight or past the end of its line.
    QRect CharacterRect(TPos pos);
    // The place under a viewport point, or nothing outside the text area.
    std::optional<TPos> PosAtViewportPoint(QPoint point);

public slots:
    // Focuses the view for a new search as you type.
    void BeginKeyboardSearch();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Offers the selection, when there is one, as the X11 PRIMARY selection
    // that a middle click pastes elsewhere: after a selection by the user.
    void OfferSelection() const;

    QString fileName_;
    struct TSegment {
        std::size_t begin;
        std::size_t end;
    };

    void LinesChanged();
    void InvalidateLayout();
    void EnsureLayout();
    std::size_t RowsOf(std::string_view line) const;
    std::vector<TSegment> Segments(std::string_view line) const;
    // The line and its row that a visual row falls in.
    std::pair<std::size_t, std::size_t> LineOfRow(std::size_t row) const;
    TPos PosAtPoint(QPoint point);
    int AdvanceOf(std::string_view text) const;
    void LinesChanging() override;
    // Before the first change since the last ShowChange: what a reset is
    // told against.
    void BeginChange();
    void Announce(const TLineChange& change);
    // The beginning of the text, whole lines while they fit, at most
    // kAnnouncedChars characters: all a reset tells.
    QString Head(bool* whole) const;
    void UpdateWordCount();
    // Where a place is laid out: its visual row and its x in the viewport.
    struct TPlace {
        std::size_t row;
        int x;
    };
    TPlace PlaceOf(TPos pos);
    // The keys that move the caret; true when `event` was one of them.
    bool MoveCaretByKey(QKeyEvent* event);
    void MoveCaret(TPos to, bool extend, std::optional<std::size_t> goal = std::nullopt);
    // The place on visual row `row` nearest to column `goal`.
    TPos PosOnRow(std::size_t row, std::size_t goal);
    void EnsureCaretVisible();
    // Tells assistive tools where the caret is, unless they know it already.
    void TellCaret();
    // The caret shows at once after it moves, then blinks.
    void RestartBlink();
    void UpdateCaret();
    // Where a menu asked for by a key opens, in global coordinates.
    QPoint KeyboardMenuPos();
    // Search as you type: selects the first line that begins with `typed_`.
    bool KeyboardSearch(QKeyEvent* event);
    void FindTyped();

    TViewLines lines_;
    bool layoutDirty_ = true;
    bool metricsDirty_ = true;  // the font changed since advance_ was made
    bool changeSignalled_ = false;
    int wrapWidth_ = 1;
    int rowHeight_ = 1;
    int maxAdvance_ = 1;
    std::array<int, 256> advance_{};
    // First visual row of each line, with the total last; empty while no
    // line wraps, when rows and lines are the same.
    std::vector<std::size_t> rowStart_;
    std::size_t rowCount_ = 0;
    TPos anchor_;
    TPos cursor_;
    // The column Up, Down, Page Up and Page Down keep while they follow
    // each other; nothing after any other move.
    std::optional<std::size_t> goalColumn_;
    // The caret's offset as assistive tools last heard it; kNotTold when
    // the lines changed since.
    static constexpr std::size_t kNotTold = static_cast<std::size_t>(-1);
    std::size_t caretTold_ = kNotTold;
    QBasicTimer blink_;
    bool caretOn_ = true;
    QMenu* menu_ = nullptr;  // the context menu, a child made at first use
    bool selecting_ = false;
    // From the first change of the lines until ShowChange tells it.
    bool changing_ = false;
    std::size_t countBefore_ = 0;
    bool selectedBefore_ = false;
    QString headBefore_;  // only while assistive tools listen
    bool headBeforeWhole_ = false;
    std::size_t countShown_ = 0;  // the count in the tooltip
    std::string typed_;
    QElapsedTimer lastTyped_;
};

}  // namespace wordtrie
