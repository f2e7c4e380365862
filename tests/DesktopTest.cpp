// The window on a real desktop: its font and captions at the scale it runs
// at, its place on the screen, its names for assistive tools and what the
// view tells them, its icon and titles, and Qt's translations.
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "AppSetup.h"
#include "LineView.h"
#include "Translations.h"
#include "UMain.h"
#include "WindowTestSupport.h"

using wordtrie::TMainFrm;

namespace {

// The room the style gives a button's caption, as the button draws it.
QRect CaptionRect(const QPushButton& button) {
    // Fills a style option as the button's own paint would: initFrom takes the font, palette,
    // state and direction, and the default feature is set so the rect matches a default button,
    // which a style may frame differently.
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    if (button.isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
}

// Every caption of `form` fits its button, both by advance and by ink.
QStringList ClippedCaptions(const QWidget& form) {
    // Three measures are checked per button: the pen advance and the ink width against the room's
    // width, and the ink height against its height. Any one too big adds a readable line, so an
    // empty list means every caption fits.
    QStringList clipped;
    for (const QPushButton* button : form.findChildren<QPushButton*>()) {
        const QFontMetrics fm(button->font());
        const QRect room = CaptionRect(*button);
        // As drawn: the mnemonic's mark is an underline, not a letter.
        const QString drawn = QString(button->text()).remove(QLatin1Char('&'));
        // Advance and ink can differ: a glyph that overhangs its advance, or a wide last letter,
        // can be clipped even when the advance fits. Both are needed to catch either kind of
        // overflow.
        const int advance = fm.horizontalAdvance(drawn);
        const QRect ink = fm.boundingRect(drawn);
        if (advance > room.width() || ink.width() > room.width() || ink.height() > room.height())
            clipped << QStringLiteral("%1: %2 px (ink %3x%4) in %5x%6")
                           .arg(button->text())
                           .arg(advance)
                           .arg(ink.width())
                           .arg(ink.height())
                           .arg(room.width())
                           .arg(room.height());
    }
    return clipped;
}

// The numbers an X tool prints after `label` (xwininfo, xprop), in order.
QList<int> XNumbers(const QStringList& command, const QString& label) {
    QProcess tool;
    tool.start(command.first(), command.mid(1));
    // A tool that cannot run or does not end in time yields an empty list, which callers read as
    // "cannot tell".
    if (!tool.waitForFinished(10000)) return {};
    QList<int> numbers;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
        const qsizetype at = line.indexOf(label);
        if (at < 0) continue;
        // Static, so the pattern is built once for all calls. The leading minus keeps negative
        // coordinates of a window off the left or top edge.
        static const QRegularExpression number(QStringLiteral("-?\\d+"));
        for (const auto& m : number.globalMatch(line.mid(at + label.size())))
            numbers << m.captured().toInt();
    }
    return numbers;
}

// The window with its frame on the X screen, in device pixels, as the
// window manager drew it; empty when the X tools cannot tell.
QRect NativeFrame(const QWidget& window) {
    // xwininfo is run once per label, and each call uses only the first number found. The client
    // rect is then grown by the frame extents. For example, a client at 100,80, 400x300, with
    // extents 2,2,24,2 becomes 98,56, 404x326.
    const QString id = QString::number(window.winId());
    const QList<int> x = XNumbers({"xwininfo", "-id", id}, "Absolute upper-left X:");
    const QList<int> y = XNumbers({"xwininfo", "-id", id}, "Absolute upper-left Y:");
    const QList<int> w = XNumbers({"xwininfo", "-id", id}, "Width:");
    const QList<int> h = XNumbers({"xwininfo", "-id", id}, "Height:");
    // left, right, top, bottom
    const QList<int> m = XNumbers({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}, "=");
    // Any missing reading, or extents that are not exactly four numbers, gives an empty rect,
    // which the caller reports as the X tools telling nothing.
    if (x.isEmpty() || y.isEmpty() || w.isEmpty() || h.isEmpty() || m.size() != 4) return {};
    return QRect(x[0], y[0], w[0], h[0]).adjusted(-m[0], -m[2], m[1], m[3]);
}

// Runs `answer` on the first modal widget that comes up while `open` runs.
void WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& answer) {
    // open() is expected to block in a modal dialog's own event loop. The answer therefore has to
    // come from a timer that fires inside that nested loop, every 20 ms.
    auto* timer = new QTimer(qApp);  // owned by the application, deleted below
    timer->setInterval(20);
    int tries = 0;
    // The lambda holds tries and timer by reference. It is safe only because the timer is stopped
    // before this function returns.
    QObject::connect(timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // A hang guard: give up after a generous while.
        if (++tries > 1500) return timer->stop();
        if (!modal || !modal->isVisible()) return;
        // Stopped before answering, so a reply that spins events itself cannot trigger a second
        // answer to the same widget.
        timer->stop();
        answer(modal);
    });
    timer->start();
    open();
    timer->stop();
    timer->deleteLater();
}

// A copy of the fields one accessibility event carries. The handler takes what it needs during the
// call, and nothing refers to the event afterwards. A -1 means the event type carried no such
// value.
struct TRecordedEvent {
    QAccessible::Event type;
    QObject* object;
    QString removed;
    QString inserted;
    int position = -1;
    int selectionStart = -1;
    int selectionEnd = -1;
};

// Points at the current test's event list. The update handler is a plain function pointer and
// cannot capture the test object. Null between tests, so events then are dropped.
std::vector<TRecordedEvent>* recorded = nullptr;

// Chooses the event class by its type before casting, so each static_cast only reaches fields the
// matching Qt event class has. Types other than the four text kinds are still recorded, with just
// type and object.
void RecordEvent(QAccessibleEvent* event) {
    if (!recorded) return;
    // Aggregate initialisation leaves position and the selection bounds at their -1 defaults.
    TRecordedEvent r{event->type(), event->object(), {}, {}};
    if (event->type() == QAccessible::TextUpdated) {
        const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
        r.removed = update->textRemoved();
        r.inserted = update->textInserted();
        r.position = update->changePosition();
    } else if (event->type() == QAccessible::TextInserted) {
        const auto* insert = static_cast<QAccessibleTextInsertEvent*>(event);
        r.inserted = insert->textInserted();
        r.position = insert->changePosition();
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto* remove = static_cast<QAccessibleTextRemoveEvent*>(event);
        r.removed = remove->textRemoved();
        r.position = remove->changePosition();
    } else if (event->type() == QAccessible::TextSelectionChanged) {
        const auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
        r.selectionStart = selection->selectionStart();
        r.selectionEnd = selection->selectionEnd();
    }
    recorded->push_back(r);
}

}  // namespace

// window, Create, Destroy, Open and dialogs used below come from TTestWindow, which is inherited
// privately so only this class uses them.
class DesktopTest : public QObject, private TTestWindow {
    Q_OBJECT

    std::vector<TRecordedEvent> events_;

    // Filters the recorded events by sender and type, in the order they came. It does not clear
    // them, so repeated calls see the same events plus any new ones.
    std::vector<TRecordedEvent> EventsOf(QObject* object, QAccessible::Event type) const {
        std::vector<TRecordedEvent> out;
        for (const TRecordedEvent& e : events_)
            if (e.object == object && e.type == type) out.push_back(e);
        return out;
    }

    // The view's text-changed events since the last call, one string each:
    // "+7:\nsky" for an insert, "-0:sky" for a removal, "~0:old|new" for a
    // replacement.
    QStringList TakeTextEvents() {
        // Builds strings such as "+7:\nsky" for an insert at offset 7. The list is cleared at the
        // end, including events of other objects and of other types, so each call starts a fresh
        // window of events.
        QStringList out;
        for (const TRecordedEvent& e : events_) {
            if (e.object != window->OutputMemo) continue;
            const QString at = QString::number(e.position) + QLatin1Char(':');
            if (e.type == QAccessible::TextInserted) out << QLatin1Char('+') + at + e.inserted;
            if (e.type == QAccessible::TextRemoved) out << QLatin1Char('-') + at + e.removed;
            if (e.type == QAccessible::TextUpdated)
                out << QLatin1Char('~') + at + e.removed + QLatin1Char('|') + e.inserted;
        }
        events_.clear();
        return out;
    }
    // The longest text any event of the view carried since the last call.
    qsizetype LongestTextEvent() const {
        // Looks at removed and inserted text alike and does not clear. The bulk test calls it
        // before TakeTextEvents empties the list.
        qsizetype longest = 0;
        for (const TRecordedEvent& e : events_)
            if (e.object == window->OutputMemo)
                longest = std::max({longest, e.removed.size(), e.inserted.size()});
        return longest;
    }

private slots:
    void initTestCase() {
        // The recorder is installed once for the whole run; init and cleanup only switch where it
        // writes.
        wordtrie::SetUpApplication();
        QAccessible::installUpdateHandler(RecordEvent);
    }
    void init() {
        // The list is pointed to before Create, so events sent while the window is built land in
        // this test's list. cleanup nulls the pointer before Destroy, so teardown events are not
        // kept.
        events_.clear();
        recorded = &events_;
        QVERIFY(Create());
    }
    void cleanup() {
        recorded = nullptr;
        Destroy();
    }

    // The scale the run asked for is the one the window got.
    void scale() {
        // QT_SCALE_FACTOR=1.5 expects a ratio of 1.5; with the variable unset, 1.0 is expected.
        const double wanted = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                  ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                  : 1.0;
        QCOMPARE(window->devicePixelRatio(), wanted);
    }

    void font() {
        // The family actually resolved, not the one requested, must be one of the form's families.
        // The failure message names the font package to install.
        const QString family = QFontInfo(window->font()).family();
        QVERIFY2(wordtrie::FormFontFamilies().contains(family),
                 qPrintable(
                     QStringLiteral("the window got %1; install fonts-dejavu-extra").arg(family)));
        QCOMPARE(window->font().pixelSize(), 11);
    }

    void captionsFit() {
        const QStringList clipped = ClippedCaptions(*window);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    }

    // A font too wide for the buttons is narrowed until every caption fits.
    void tooWideFontIsNarrowed() {
        // The window is set to a known wide family first. If the system substitutes another, the
        // premise fails and the test is skipped.
        window->setFont(wordtrie::FormFont({QStringLiteral("DejaVu Sans")}));
        if (QFontInfo(window->font()).family() != QLatin1String("DejaVu Sans"))
            QSKIP("DejaVu Sans (fonts-dejavu-core) is not installed");
        const bool wasClipped = !ClippedCaptions(*window).isEmpty();
        // The stretch returned must be below 100 exactly when captions were clipped before. The
        // pixel size stays 11, so the fit must come from narrowing, not from a smaller font.
        const int stretch = wordtrie::FitCaptions(window.get());
        const QStringList clipped = ClippedCaptions(*window);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        QCOMPARE(stretch < 100, wasClipped);
        QCOMPARE(window->font().pixelSize(), 11);
    }

    void placeOnScreen_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("designed") << "designed";
        QTest::newRow("bottom right corner") << "corner";
        QTest::newRow("off every screen") << "outside";
    }
    void placeOnScreen() {
        QFETCH(QString, where);
        QScreen* screen = window->screen();
        const QRect room = screen->availableGeometry();
        QPoint designed = TMainFrm::kDesignedPos;
        // Putting the top-left 10 px inside the corner makes any window larger than 10x10
        // overflow, so the placement has to move it.
        if (where == QLatin1String("corner")) designed = room.bottomRight() - QPoint(10, 10);
        // A point on no screen: screenAt below returns null for it, and the primary screen is
        // expected to take the window.
        if (where == QLatin1String("outside")) designed = QPoint(-100000, -100000);
        wordtrie::PlaceOnScreen(window.get(), designed);
        const QRect frame = window->frameGeometry();
        const QRect wanted(designed, frame.size());
        QScreen* primary = QGuiApplication::primaryScreen();
        // The exact designed position is required only when it fits. Otherwise the whole frame
        // must be inside the available area of the screen holding the point, or of the primary
        // screen.
        if (where == QLatin1String("designed") && room.contains(wanted)) {
            QCOMPARE(window->pos(), designed);
        } else {
            QScreen* holder = QGuiApplication::screenAt(designed);
            const QRect target = (holder ? holder : primary)->availableGeometry();
            QVERIFY2(target.contains(QRect(window->pos(), frame.size())),
                     qPrintable(QStringLiteral("window at %1,%2 size %3x%4, screen %5x%6")
                                    .arg(window->x())
                                    .arg(window->y())
                                    .arg(frame.width())
                                    .arg(frame.height())
                                    .arg(target.width())
                                    .arg(target.height())));
        }
    }

    // The window as it comes up: at the designed place when that fits the
    // screen, and wholly on the screen in any case.
    void shownOnScreen() {
        // Under a window manager the frame comes a little after the window.
        if (qEnvironmentVariableIsSet("WORDTRIE_TEST_WM"))
            QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry().size() != window->size(), 20000);
        // The available area excludes panels, so a window inside it is not hidden under one.
        const QRect room = window->screen()->availableGeometry();
        const auto placement = [&] {
            const QRect frame = window->frameGeometry();
            return QStringLiteral("%1,%2 %3x%4 on %5x%6")
                .arg(frame.x())
                .arg(frame.y())
                .arg(frame.width())
                .arg(frame.height())
                .arg(room.width())
                .arg(room.height());
        };
        // Retried, since the placement and frame may settle only after the window is shown.
        QTRY_VERIFY2(room.contains(window->frameGeometry()), qPrintable(placement()));
        // In device pixels too, as the window manager drew the frame: at a
        // fractional scale the logical sizes are rounded.
        if (qEnvironmentVariableIsSet("WORDTRIE_TEST_WM") &&
            QGuiApplication::platformName() == "xcb") {
            // Checked in device pixels as well, because at a fractional scale the rounded logical
            // sizes can fit while the drawn frame sticks out by a pixel.
            const QRect native = NativeFrame(*window);
            QVERIFY2(!native.isEmpty(), "xwininfo or xprop told nothing");
            // The root window's size is the whole X screen. The two lists joined must give exactly
            // width and height.
            const QList<int> size = XNumbers({"xwininfo", "-root"}, "Width:") +
                                    XNumbers({"xwininfo", "-root"}, "Height:");
            QCOMPARE(size.size(), 2);
            QVERIFY2(QRect(0, 0, size[0], size[1]).contains(native),
                     qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                    .arg(native.x())
                                    .arg(native.y())
                                    .arg(native.width())
                                    .arg(native.height())
                                    .arg(size[0])
                                    .arg(size[1])));
        }
        // The designed place is kept only when the frame fits there; otherwise the window must
        // have been moved away from it.
        if (room.contains(QRect(TMainFrm::kDesignedPos, window->frameGeometry().size())))
            QCOMPARE(window->pos(), TMainFrm::kDesignedPos);
        else
            QVERIFY(window->pos() != TMainFrm::kDesignedPos);
    }

    void accessibleNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("accessibleName");
        // The role travels as an int, since the data columns hold plain values.
        QTest::addColumn<int>("role");
        QTest::newRow("OutputMemo") << "OutputMemo"
                                    << "Список слов" << int(QAccessible::EditableText);
        QTest::newRow("WrdEdit") << "WrdEdit"
                                 << "Слово" << int(QAccessible::EditableText);
        QTest::newRow("AddBtn") << "AddBtn"
                                << "Добавить" << int(QAccessible::Button);
        QTest::newRow("DelBtn") << "DelBtn"
                                << "Удалить" << int(QAccessible::Button);
        QTest::newRow("OpenFileBtn") << "OpenFileBtn"
                                     << "Открыть файл" << int(QAccessible::Button);
        QTest::newRow("MainBtn") << "MainBtn"
                                 << "Найти слова" << int(QAccessible::Button);
        QTest::newRow("SaveBtn") << "SaveBtn"
                                 << "Сохранить" << int(QAccessible::Button);
        QTest::newRow("ClearBtn") << "ClearBtn"
                                  << "Очистить" << int(QAccessible::Button);
    }
    void accessibleNames() {
        QFETCH(QString, name);
        QFETCH(QString, accessibleName);
        QFETCH(int, role);
        auto* widget = window->findChild<QWidget*>(name);
        QVERIFY(widget);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), accessibleName);
        QCOMPARE(int(iface->role()), role);
        // At least three lowercase Cyrillic letters in a row: the description must be real Russian
        // text, not empty or Latin.
        QVERIFY(iface->text(QAccessible::Description)
                    .contains(QRegularExpression(QStringLiteral("[а-я]{3}"))));
        // The window is what tools see above every control.
        QCOMPARE(iface->parent()->object(), window.get());
        QCOMPARE(iface->parent()->role(), QAccessible::Window);
        QCOMPARE(iface->parent()->text(QAccessible::Name), QStringLiteral("MainFrm"));
    }

    // Each command tells assistive tools what it changed in the view, with
    // the offsets of the text before it, and nothing when it changed nothing.
    void viewAnnouncesWhatChanged() {
        REQUIRE_ACCESSIBILITY();
        const auto add = [this](const char* word) {
            window->WrdEdit->setText(QLatin1String(word));
            window->AddBtn->click();
        };
        const auto del = [this](const char* word) {
            window->WrdEdit->setText(QLatin1String(word));
            window->DelBtn->click();
        };
        struct TStep {
            const char* what;
            std::function<void()> command;
            QStringList told;
        };
        // Offsets trace the sorted list. "cat" goes before "dog" at 0 with its newline. "sky"
        // follows "dog", which ends at 7, so "\nsky" is inserted at 7. "emu" lands at 8 in
        // "cat\ndog\nemu\nsky". Commands that change nothing must send no event at all.
        const std::vector<TStep> steps = {
            {"first word", [&] { add("dog"); }, {"+0:dog"}},
            {"before", [&] { add("cat"); }, {"+0:cat\n"}},
            {"last", [&] { add("sky"); }, {"+7:\nsky"}},
            {"between", [&] { add("emu"); }, {"+8:emu\n"}},
            {"already there", [&] { add("dog"); }, {}},
            {"empty field", [&] { add(""); }, {}},
            {"delete between", [&] { del("emu"); }, {"-8:emu\n"}},
            {"delete last", [&] { del("sky"); }, {"-7:\nsky"}},
            {"delete missing", [&] { del("cow"); }, {}},
            {"delete a beginning", [&] { del("ca"); }, {}},
            {"find words", [&] { window->MainBtn->click(); }, {"~0:cat\ndog|"}},
            {"find words, none left", [&] { window->MainBtn->click(); }, {}},
            {"clear, empty", [&] { window->ClearBtn->click(); }, {}},
            {"one word", [&] { add("sky"); }, {"+0:sky"}},
            {"find words, all kept", [&] { window->MainBtn->click(); }, {}},
            {"delete the only word", [&] { del("sky"); }, {"-0:sky"}},
        };
        for (const TStep& step : steps) {
            step.command();
            QCoreApplication::processEvents();  // nothing more comes later
            QCOMPARE(TakeTextEvents(), step.told);
        }
        // Three of the steps above ended in a message to the user.
        QCOMPARE(dialogs->messages.size(), 3);

        // A selection that the refill took away is told gone.
        add("cat");
        QVERIFY(window->OutputMemo->HasSelection());
        events_.clear();
        window->ClearBtn->click();
        QCOMPARE(EventsOf(window->OutputMemo, QAccessible::TextSelectionChanged).size(),
                 std::size_t(1));
        QCOMPARE(QAccessible::queryAccessibleInterface(window->OutputMemo)
                     ->textInterface()
                     ->selectionCount(),
                 0);
    }

    // A bulk change tells the beginning of the old and the new text, never
    // the whole of a big list.
    void viewAnnouncesABulkChangeBriefly() {
        REQUIRE_ACCESSIBILITY();
        QTemporaryDir dir;
        const QString path = dir.filePath("big.txt");
        QByteArray text;
        // Each index is written as four base-26 letters after "w", lowest digit first, so all
        // 60000 words differ, since 26^4 is far above 60000. Sorted, they begin "waaaa", "waaab".
        // With 6 characters per line that is 359999 characters, well over 100000.
        for (int i = 0; i < 60000; ++i) {
            QByteArray word = "w";
            for (int n = i, k = 0; k < 4; ++k, n /= 26) word += char('a' + n % 26);
            text += word + "\r\n";
        }
        Write(path, text);
        window->WrdEdit->setText(QStringLiteral("sky"));
        window->AddBtn->click();
        // Drops the insert of "sky", so only the open's events are looked at.
        TakeTextEvents();
        Open(path);
        QCoreApplication::processEvents();
        QCOMPARE(window->OutputMemo->Lines().AsList().Count(), std::size_t(60000));
        QVERIFY(QAccessible::queryAccessibleInterface(window->OutputMemo)
                    ->textInterface()
                    ->characterCount() > 100000);
        const qsizetype longest = LongestTextEvent();
        QStringList told = TakeTextEvents();
        QCOMPARE(told.size(), 1);
        // One replacement from offset 0: the old "sky" out, and the start of the sorted new list
        // in.
        QVERIFY2(told[0].startsWith(QStringLiteral("~0:sky|waaaa\nwaaab\n")),
                 qPrintable(told[0].left(40)));
        // The event carries a real beginning of the text, over 1000 characters, yet at most
        // 100000, so never the whole list.
        QVERIFY2(longest > 1000 && longest <= 100000, qPrintable(QString::number(longest)));
        // Reopening the same file, finding words, and clearing each replace the bulk text again.
        // Each must send one capped event, and the clear leaves the view empty.
        for (const auto& command : std::vector<std::function<void()>>{
                 [&] { Open(path); }, [&] { window->MainBtn->click(); },
                 [&] { window->ClearBtn->click(); }}) {
            command();
            QCoreApplication::processEvents();
            const qsizetype most = LongestTextEvent();
            QVERIFY2(most <= 100000, qPrintable(QString::number(most)));
            told = TakeTextEvents();
            QCOMPARE(told.size(), 1);
        }
        QCOMPARE(window->OutputMemo->Lines().AsList().Count(), std::size_t(0));
        QVERIFY(dialogs->errors.isEmpty());
    }

    // The word found by typing in the view is the selection screen readers
    // are told of.
    void viewAnnouncesTheWordFound() {
        REQUIRE_ACCESSIBILITY();
        // Sorted, the view holds "cat\ndog\nskin\nsky". "s" already finds "skin", "k" keeps it, so
        // no new event, and "y" moves to "sky".
        for (const char* word : {"skin", "sky", "cat", "dog"}) {
            window->WrdEdit->setText(QLatin1String(word));
            window->AddBtn->click();
        }
        window->OutputMemo->setFocus();
        QTRY_VERIFY(window->OutputMemo->hasFocus());
        events_.clear();
        QTest::keyClicks(window->OutputMemo, QStringLiteral("sk"), Qt::NoModifier, 100);
        const auto selections = EventsOf(window->OutputMemo, QAccessible::TextSelectionChanged);
        QCOMPARE(selections.size(), std::size_t(1));  // "s" found skin already
        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(window->OutputMemo)->textInterface();
        QCOMPARE(text->text(selections[0].selectionStart, selections[0].selectionEnd),
                 QStringLiteral("skin"));
        QTest::keyClick(window->OutputMemo, Qt::Key_Y, Qt::NoModifier, 100);
        const auto more = EventsOf(window->OutputMemo, QAccessible::TextSelectionChanged);
        QCOMPARE(more.size(), std::size_t(2));
        QCOMPARE(text->text(more[1].selectionStart, more[1].selectionEnd), QStringLiteral("sky"));
        QCOMPARE(TakeTextEvents(), QStringList());  // the text itself did not change
    }

    // Selecting in the view is told, and the place of a character is where
    // the view draws it.
    void viewSelectionAndCharacters() {
        REQUIRE_ACCESSIBILITY();
        for (const char* word : {"cat", "dog", "sky"}) {
            window->WrdEdit->setText(QLatin1String(word));
            window->AddBtn->click();
        }
        QCoreApplication::processEvents();
        QWidget* viewport = window->OutputMemo->viewport();
        const int row = window->OutputMemo->fontMetrics().lineSpacing();
        // x = 6 is inside the first letters, and row + row/2 is the vertical middle of the second
        // row. So the double click hits "dog", offsets 4 to 7 in "cat\ndog\nsky".
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(6, row + row / 2));
        const auto selections = EventsOf(window->OutputMemo, QAccessible::TextSelectionChanged);
        QVERIFY(!selections.empty());
        QCOMPARE(selections.back().selectionStart, 4);
        QCOMPARE(selections.back().selectionEnd, 7);
        QCOMPARE(window->OutputMemo->SelectedText(), QStringLiteral("dog"));

        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(window->OutputMemo)->textInterface();
        QVERIFY(text);
        const QRect viewRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
        // Offsets 0, 2, 4, 8 and 10 are c, t, d, s and y. Each rect must be non-empty, lie in the
        // viewport, and map back to its own offset.
        for (int offset : {0, 2, 4, 8, 10}) {
            const QRect r = text->characterRect(offset);
            QVERIFY2(!r.isEmpty() && viewRect.contains(r), qPrintable(QString::number(offset)));
            // The probe sits one pixel in from the left at mid-height, so it lands inside the
            // character rather than on its border with the one before.
            QCOMPARE(text->offsetAtPoint(r.topLeft() + QPoint(1, r.height() / 2)), offset);
        }
        // Rows go down, letters go right.
        QVERIFY(text->characterRect(4).top() > text->characterRect(0).top());
        QVERIFY(text->characterRect(2).left() > text->characterRect(0).left());
        // Offset 3 is the newline after "cat", which is drawn nowhere. The text is 11 long, so 11
        // is past the end. A point above and left of the viewport hits no offset.
        QCOMPARE(text->characterRect(3), QRect());   // the line break
        QCOMPARE(text->characterRect(11), QRect());  // past the end
        QCOMPARE(text->offsetAtPoint(viewRect.topLeft() - QPoint(5, 5)), -1);
    }

    // Each move of the view's caret is told with its offset, and the text
    // interface reads the word and the character there, as a screen reader
    // does on each key.
    void viewTellsTheCaretItMoves() {
        REQUIRE_ACCESSIBILITY();
        for (const char* word : {"kiwi", "sky", "zebra", "apple"}) {
            window->WrdEdit->setText(QLatin1String(word));
            window->AddBtn->click();
        }
        auto* view = window->OutputMemo;
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        // The caret events with their offsets, ahead of the recorder.
        static std::vector<int>* carets = nullptr;
        static QObject* watched = nullptr;
        static QAccessible::UpdateHandler next = nullptr;
        std::vector<int> seen;
        carets = &seen;
        watched = view;
        next = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (carets && event->object() == watched &&
                event->type() == QAccessible::TextCaretMoved)
                carets->push_back(
                    static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
            if (next) next(event);
        });
        // Restores the previous handler and clears the pointer on any exit, including a failed
        // check's early return.
        const auto restore = qScopeGuard([] {
            QAccessible::installUpdateHandler(next);
            carets = nullptr;
        });
        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(view)->textInterface();
        // start and end are required by the call but not used; only the text is compared.
        const auto read = [&](int offset, QAccessible::TextBoundaryType type) {
            int start = 0, end = 0;
            return text->textAtOffset(offset, type, &start, &end);
        };
        struct TStep {
            QKeyCombination key;
            std::vector<int> told;
            const char* word;  // at the caret
            const char* character;
            std::size_t selections = 0;  // selection events
        };
        // "apple\nkiwi\nsky\nzebra"
        const std::vector<TStep> steps = {
            // The added word is selected, the caret at its start already.
            {Qt::CTRL | Qt::Key_Home, {}, "apple", "a", 1},
            {QKeyCombination(Qt::Key_Down), {6}, "kiwi", "k"},
            {QKeyCombination(Qt::Key_Down), {11}, "sky", "s"},
            {QKeyCombination(Qt::Key_Down), {15}, "zebra", "z"},
            {QKeyCombination(Qt::Key_Right), {16}, "zebra", "e"},
            {Qt::SHIFT | Qt::Key_Up, {12}, "sky", "k", 1},
            {QKeyCombination(Qt::Key_End), {14}, "sky", "\n", 1},  // the selection dropped
            {QKeyCombination(Qt::Key_Right), {15}, "zebra", "z"},
            {Qt::CTRL | Qt::Key_End, {20}, "zebra", ""},
            {QKeyCombination(Qt::Key_Right), {}, "zebra", ""},  // at the end: nothing moved
        };
        for (const TStep& step : steps) {
            seen.clear();
            events_.clear();
            QTest::keyClick(view, step.key.key(), step.key.keyboardModifiers());
            const QString what = QKeySequence(step.key).toString();
            QVERIFY2(seen == step.told, qPrintable(what));
            QVERIFY2(EventsOf(view, QAccessible::TextSelectionChanged).size() == step.selections,
                     qPrintable(what));
            // The accessible caret must be the view's own caret converted to a text offset, after
            // every key.
            QCOMPARE(text->cursorPosition(), int(view->OffsetOf(view->Cursor())));
            QCOMPARE(read(text->cursorPosition(), QAccessible::LineBoundary),
                     QLatin1String(step.word));
            QCOMPARE(read(text->cursorPosition(), QAccessible::WordBoundary),
                     QLatin1String(step.word));
            QCOMPARE(read(text->cursorPosition(), QAccessible::CharBoundary),
                     QLatin1String(step.character));
        }
        // Shift extends from the caret, and the selection is told.
        seen.clear();
        events_.clear();
        // From the end at 20, Shift+Left selects the last letter of "zebra" and moves the caret to
        // 19.
        QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
        const auto selections = EventsOf(view, QAccessible::TextSelectionChanged);
        QCOMPARE(selections.size(), std::size_t(1));
        QCOMPARE(text->text(selections[0].selectionStart, selections[0].selectionEnd),
                 QStringLiteral("a"));
        QCOMPARE(seen, std::vector<int>{19});

        // A command puts the caret at its word, and tells it even when the
        // offset is the same in the new text.
        window->WrdEdit->setText(QStringLiteral("lime"));
        seen.clear();
        window->AddBtn->click();
        QCOMPARE(seen, std::vector<int>{11});
        QCOMPARE(read(text->cursorPosition(), QAccessible::LineBoundary), QStringLiteral("lime"));
        window->WrdEdit->setText(QStringLiteral("lime"));
        seen.clear();
        window->DelBtn->click();
        QCOMPARE(seen, std::vector<int>{11});
        QCOMPARE(read(text->cursorPosition(), QAccessible::LineBoundary), QStringLiteral("sky"));
    }

    // The menu the keyboard opens highlights its first item, and a screen
    // reader is told of it each time, in the menu shown then.
    void viewKeyboardMenuIsTold() {
        REQUIRE_ACCESSIBILITY();
        window->WrdEdit->setText(QStringLiteral("sky"));
        window->AddBtn->click();  // so that Отменить, the first item, is enabled
        auto* view = window->OutputMemo;
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        // Each focus event of a menu: the item's name, and the menu it is in.
        static std::vector<std::pair<QString, QObject*>>* focused = nullptr;
        static QAccessible::UpdateHandler next = nullptr;
        std::vector<std::pair<QString, QObject*>> seen;
        focused = &seen;
        next = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (focused && event->type() == QAccessible::Focus &&
                qobject_cast<QMenu*>(event->object())) {
                QAccessibleInterface* item = event->accessibleInterface();
                QAccessibleInterface* in = item ? item->parent() : nullptr;
                focused->emplace_back(item ? item->text(QAccessible::Name) : QString(),
                                      in ? in->object() : nullptr);
            }
            if (next) next(event);
        });
        const auto restore = qScopeGuard([] {
            QAccessible::installUpdateHandler(next);
            focused = nullptr;
        });
        // Shift+F10 is pressed twice, so a second opening is checked to announce its own new menu,
        // not one left from before.
        for (const QKeyCombination key :
             {Qt::SHIFT | Qt::Key_F10, QKeyCombination(Qt::Key_Menu), Qt::SHIFT | Qt::Key_F10}) {
            seen.clear();
            QObject* shown = nullptr;
            // The zero timer runs at the next pass of event processing, while the menu is up. It
            // notes the popup and closes it, so the next key opens a fresh one.
            QTimer::singleShot(0, this, [&] {
                QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                shown = menu;
                if (menu) menu->close();
            });
            QTest::keyClick(view, key.key(), key.keyboardModifiers());
            QCoreApplication::processEvents();
            const QString what = QKeySequence(key).toString();
            QVERIFY2(shown, qPrintable(what));
            QVERIFY2(!seen.empty(), qPrintable(what));
            QCOMPARE(seen.front().first, QStringLiteral("Отменить"));
            // The first item focused must belong to the menu that was shown that time.
            QVERIFY2(seen.front().second == shown, qPrintable(what));
        }
    }

    void iconAndNames() {
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(WORDTRIE_APP_ID));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("wordtrie"));
        QCOMPARE(window->windowTitle(), QStringLiteral("MainFrm"));
        const QIcon icon = window->windowIcon();
        QVERIFY(!icon.isNull());
        for (int size : {16, 32, 48, 256}) {
            // At ratio 1.0 each size comes back exact. A point at the top centre, an eighth of the
            // way down, must not be fully transparent.
            const QPixmap pixmap = icon.pixmap(QSize(size, size), 1.0);
            QCOMPARE(pixmap.size(), QSize(size, size));
            QVERIFY(pixmap.toImage().pixelColor(size / 2, size / 8).alpha() > 0);
        }
    }

    // The real message box keeps the application's title and the window
    // keeps its own.
    void messageBoxTitle() {
        // A separate TMainFrm, shown as is, so the empty field brings up an actual modal box for
        // WhileModal to answer.
        TMainFrm real;
        real.show();
        QString title, text;
        WhileModal([&] { real.AddBtn->click(); },  // the field is empty
                   [&](QWidget* modal) {
                       title = modal->windowTitle();
                       if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                           text = box->text();
                           box->accept();
                       } else {
                           modal->close();
                       }
                   });
        QCOMPARE(title, QStringLiteral("wordtrie"));
        QCOMPARE(text, QStringLiteral("Слово не введено"));
        QCOMPARE(real.windowTitle(), QStringLiteral("MainFrm"));
    }

    // Under a Russian locale Qt's own dialogs speak Russian too.
    void russianDialogs() {
        // The locale is read from the environment, so this only runs in the Russian run and is
        // skipped otherwise.
        if (QLocale().language() != QLocale::Russian)
            QSKIP("needs LANG=ru_RU.UTF-8 without LC_ALL (the DesktopTest_ru run)");
        TMainFrm real;
        real.show();
        QStringList english, texts;
        // Any visible label or button text without a single Cyrillic letter counts as
        // untranslated. At least four texts must be found, so an empty dialog cannot pass.
        const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
        WhileModal([&] { real.OpenFileBtn->click(); },
                   [&](QWidget* modal) {
                       auto* dialog = qobject_cast<QFileDialog*>(modal);
                       QVERIFY(dialog);
                       for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                           if (!label->isVisible() || label->text().isEmpty()) continue;
                           texts << label->text();
                           if (!label->text().contains(cyrillic)) english << label->text();
                       }
                       for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
                           if (!button->isVisible() || button->text().isEmpty()) continue;
                           texts << button->text();
                           if (!button->text().contains(cyrillic)) english << button->text();
                       }
                       dialog->reject();
                   });
        QVERIFY2(texts.size() >= 4, qPrintable(texts.join(QStringLiteral(" | "))));
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
    }
};

// QTEST_MAIN builds the application object and runs each private slot, wrapping them in
// initTestCase, init and cleanup.
QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
