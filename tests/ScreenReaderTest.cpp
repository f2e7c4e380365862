// What a screen reader hears besides the controls themselves: the brief text
// said after each command, the notification that says it without showing
// anything or moving the focus, and the window given back, active and with
// its focus, after each dialog and box.
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "AppSetup.h"
#include "LineView.h"
#include "RealUser.h"
#include "Speech.h"
#include "Spoken.h"
#include "UMain.h"
#include "WindowTestSupport.h"

using wordtrie::TMainFrm;
using wordtrie::TOutcome;
using TKind = TOutcome::TKind;

Q_DECLARE_METATYPE(TKind)

namespace {

// An accessibility event as it was when sent: what the interface said then.
struct TSent {
    QAccessible::Event type;
    QObject* object;
    QAccessible::Role role;
    QString name;
    bool invisible;
    QAccessibleInterface* iface;
};

std::vector<TSent>* sent = nullptr;

void Record(QAccessibleEvent* event) {
    if (!sent) return;
    QAccessibleInterface* iface = event->accessibleInterface();
    sent->push_back({event->type(), event->object(), iface ? iface->role() : QAccessible::NoRole,
                     iface ? iface->text(QAccessible::Name) : QString(),
                     iface ? bool(iface->state().invisible) : true, iface});
}

// Counts the window system's activations of a window: what the
// accessibility bridge passes on to screen readers as window:activate.
class TActivations final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && event->spontaneous()) ++count;
        return false;
    }
};

const QString kNoWord = QStringLiteral("Слово не введено");

}  // namespace

class ScreenReaderTest : public QObject, private TTestWindow {
    Q_OBJECT

    std::vector<TSent> events_;

    std::vector<TSent> Shows() const {
        std::vector<TSent> out;
        for (const TSent& e : events_)
            if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification)
                out.push_back(e);
        return out;
    }

    // The control a row of a table names.
    QWidget* Control(const QString& name) const {
        if (name == QLatin1String("field")) return window->WrdEdit;
        if (name == QLatin1String("button")) return window->MainBtn;
        return window->OutputMemo;
    }

private slots:
    void initTestCase() {
        wordtrie::SetUpApplication();
        QAccessible::installUpdateHandler(Record);
    }
    void init() {
        events_.clear();
        sent = &events_;
    }
    void cleanup() {
        sent = nullptr;
        Destroy();
    }

    // --- What is said ---

    void spokenText_data() {
        QTest::addColumn<TKind>("kind");
        QTest::addColumn<QString>("word");
        QTest::addColumn<qulonglong>("changed");
        QTest::addColumn<qulonglong>("count");
        QTest::addColumn<TKind>("command");
        QTest::addColumn<QString>("text");
        const QString group = QLocale(QLocale::Russian).groupSeparator();
        QTest::newRow("add") << TKind::Added << "sky" << 0ull << 4ull << TKind::Added
                             << "sky: добавлено, 4 слова";
        QTest::newRow("add the first")
            << TKind::Added << "a" << 0ull << 1ull << TKind::Added << "a: добавлено, 1 слово";
        QTest::newRow("add the 21st")
            << TKind::Added << "owl" << 0ull << 21ull << TKind::Added << "owl: добавлено, 21 слово";
        QTest::newRow("add the 11th")
            << TKind::Added << "owl" << 0ull << 11ull << TKind::Added << "owl: добавлено, 11 слов";
        QTest::newRow("already there")
            << TKind::AlreadyThere << "sky" << 0ull << 4ull << TKind::Added << "sky уже есть";
        QTest::newRow("delete") << TKind::Deleted << "sky" << 0ull << 3ull << TKind::Added
                                << "sky: удалено, 3 слова";
        QTest::newRow("delete the last")
            << TKind::Deleted << "sky" << 0ull << 0ull << TKind::Added << "sky: удалено, 0 слов";
        QTest::newRow("find words") << TKind::Found << "" << 0ull << 1203ull << TKind::Added
                                    << "Найти слова: осталось 1" + group + "203 слова";
        QTest::newRow("find words, none")
            << TKind::Found << "" << 0ull << 0ull << TKind::Added << "Найти слова: осталось 0 слов";
        QTest::newRow("clear") << TKind::Cleared << "" << 0ull << 0ull << TKind::Added << "Очищено";
        QTest::newRow("open") << TKind::Opened << "" << 0ull << 1203ull << TKind::Added
                              << "Открыто: 1" + group + "203 слова";
        QTest::newRow("open a big list")
            << TKind::Opened << "" << 0ull << 9301021ull << TKind::Added
            << "Открыто: 9" + group + "301" + group + "021 слово";
        QTest::newRow("words of a file in")
            << TKind::Merged << "" << 12ull << 1215ull << TKind::Added
            << "Добавлено из файла: 12 слов, всего 1" + group + "215 слов";
        QTest::newRow("words of a file out")
            << TKind::Subtracted << "" << 3ull << 1212ull << TKind::Added
            << "Удалено по файлу: 3 слова, осталось 1" + group + "212 слов";
        QTest::newRow("undo add") << TKind::Undone << "sky" << 0ull << 3ull << TKind::Added
                                  << "Отменено: добавление sky";
        QTest::newRow("undo delete")
            << TKind::Undone << "sky" << 0ull << 4ull << TKind::Deleted << "Отменено: удаление sky";
        QTest::newRow("redo delete") << TKind::Redone << "sky" << 0ull << 3ull << TKind::Deleted
                                     << "Повторено: удаление sky";
        QTest::newRow("undo find words")
            << TKind::Undone << "" << 0ull << 7ull << TKind::Found << "Отменено: Найти слова";
        QTest::newRow("redo clear")
            << TKind::Redone << "" << 0ull << 0ull << TKind::Cleared << "Повторено: Очистить";
        QTest::newRow("undo open")
            << TKind::Undone << "" << 0ull << 2ull << TKind::Opened << "Отменено: Открыть файл";
        QTest::newRow("undo words of a file in")
            << TKind::Undone << "" << 0ull << 2ull << TKind::Merged
            << "Отменено: добавление из файла";
        QTest::newRow("redo words of a file out")
            << TKind::Redone << "" << 0ull << 2ull << TKind::Subtracted
            << "Повторено: удаление по файлу";
        QTest::newRow("save") << TKind::Saved << "" << 0ull << 5ull << TKind::Added << "Сохранено";
    }
    void spokenText() {
        QFETCH(TKind, kind);
        QFETCH(QString, word);
        QFETCH(qulonglong, changed);
        QFETCH(qulonglong, count);
        QFETCH(TKind, command);
        QFETCH(QString, text);
        TOutcome outcome(kind, word.toStdString(), changed);
        outcome.count = count;
        outcome.command = command;
        QCOMPARE(wordtrie::SpokenText(outcome), text);
    }

    void searchMissText() {
        QCOMPARE(wordtrie::SearchMissText(QStringLiteral("otz")),
                 QStringLiteral("Нет слов на \"otz\""));
    }

    // --- How it is said ---

    // Whatever control has the focus, the text becomes the name of a
    // notification that turns showing, inside a status bar of the window
    // (so that Orca says the text without the role's name); nothing on
    // screen changes and the focus stays.
    void speaksWhereverTheFocusIs_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("the word field") << "field";
        QTest::newRow("a button") << "button";
        QTest::newRow("the list") << "list";
    }
    void speaksWhereverTheFocusIs() {
        REQUIRE_ACCESSIBILITY();
        QFETCH(QString, focus);
        QVERIFY(Create());
        QWidget* control = Control(focus);
        control->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), control);
        const QImage before = window->grab().toImage();
        const QList<QWidget*> widgets = window->findChildren<QWidget*>();
        events_.clear();

        const QString text = QStringLiteral("sky: добавлено, 1 слово");
        wordtrie::Speak(control, text);

        const std::vector<TSent> shows = Shows();
        QCOMPARE(shows.size(), std::size_t(1));
        QCOMPARE(shows[0].name, text);
        QVERIFY(!shows[0].invisible);
        QAccessibleInterface* bar = shows[0].iface->parent();
        QVERIFY(bar);
        QCOMPARE(bar->role(), QAccessible::StatusBar);
        QCOMPARE(bar->parent(), QAccessible::queryAccessibleInterface(window.get()));
        QCOMPARE(bar->child(0), shows[0].iface);
        for (const TSent& e : events_) QVERIFY2(e.type != QAccessible::Focus, "the focus moved");
        QCOMPARE(QApplication::focusWidget(), control);
        QCOMPARE(window->findChildren<QWidget*>(), widgets);
        QCOMPARE(window->grab().toImage(), before);
    }

    // A search as you type that finds nothing says so, besides the beep.
    void aSearchMissIsSpoken() {
        REQUIRE_ACCESSIBILITY();
        QVERIFY(Create());
        window->WrdEdit->setText("sky");
        window->AddBtn->click();
        window->OutputMemo->setFocus();
        QTRY_VERIFY(window->OutputMemo->hasFocus());
        events_.clear();
        QTest::keyClicks(window->OutputMemo, "otz");
        const std::vector<TSent> shows = Shows();
        QVERIFY(!shows.empty());
        QCOMPARE(shows.back().name, QStringLiteral("Нет слов на \"otz\""));  // each key tells
        QTest::keyClick(window->OutputMemo, Qt::Key_Escape);
        events_.clear();
        QTest::keyClicks(window->OutputMemo, "s");
        QVERIFY(Shows().empty());  // a word found is told as the caret's word
    }

    // The same text twice is said twice; another text after it is said as
    // itself; an empty one says nothing.
    void speaksEachTime() {
        REQUIRE_ACCESSIBILITY();
        QVERIFY(Create());
        const QString first = QStringLiteral("Очищено");
        const QString second = QStringLiteral("Отменено: Очистить");
        wordtrie::Speak(window->ClearBtn, first);
        wordtrie::Speak(window->ClearBtn, first);
        wordtrie::Speak(window->WrdEdit, second);
        wordtrie::Speak(window->WrdEdit, QString());
        const std::vector<TSent> shows = Shows();
        QCOMPARE(shows.size(), std::size_t(3));
        QCOMPARE(shows[0].name, first);
        QCOMPARE(shows[1].name, first);
        QCOMPARE(shows[2].name, second);
        // A show is a change for the tools only after a hide.
        int hides = 0;
        for (const TSent& e : events_) {
            if (e.role != QAccessible::Notification) continue;
            if (e.type == QAccessible::ObjectHide) {
                ++hides;
                QVERIFY(e.invisible);
            }
        }
        QCOMPARE(hides, 2);
        QCOMPARE(shows[0].iface, shows[2].iface);  // one notification, not one per text
    }

    // --- The window given back ---

    // After each dialog and box the window is active again for Qt (which
    // tells screen readers window:activate) and its focus is back on the
    // control that had it. A name typed and Enter close the file dialog
    // over its completion list, a popup of its own.
    void windowComesBack_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("open: a name typed, Enter") << "open name";
        QTest::newRow("open: Escape") << "open escape";
        QTest::newRow("save: a name typed, Enter") << "save name";
        QTest::newRow("message box: Enter") << "box";
    }
    void windowComesBack() {
        QFETCH(QString, how);
        if (!qEnvironmentVariableIsSet("WORDTRIE_TEST_WM"))
            QSKIP("needs a window manager: run through tests/with_wm.sh");
        if (Xdotool().isEmpty()) QSKIP("xdotool is not installed: no keys through the X server");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("words.txt"));
        Write(file, "cat\r\ndog\r\n");
        window = std::make_unique<TMainFrm>();  // the real boxes and dialogs
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->WrdEdit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), window->WrdEdit);

        TDialogUser user;
        TActivations activations;
        window->installEventFilter(&activations);
        if (how.startsWith(QLatin1String("open")) || how.startsWith(QLatin1String("save"))) {
            const bool open = how.startsWith(QLatin1String("open"));
            if (!open) {
                window->WrdEdit->setText(QStringLiteral("sky"));
                window->AddBtn->click();
            }
            events_.clear();
            user.WhenDialogShown(
                open ? QStringLiteral("OpenDialog") : QStringLiteral("SaveDialog1"),
                [&](QFileDialog* d) {
                    if (how.endsWith(QLatin1String("escape")))
                        UserPresses("Escape");
                    else
                        TDialogUser::TypeNameAndEnter(d, open ? file : dir.filePath("saved.txt"));
                });
            UserPresses(open ? "ctrl+o" : "ctrl+s");
        } else {
            window->WrdEdit->clear();
            events_.clear();
            user.WhenBoxShown(QStringLiteral("MessageBox"), [](QMessageBox* box) {
                QCOMPARE(box->text(), kNoWord);
                UserPresses("Return");
            });
            UserPresses("Return");
        }
        QVERIFY(user.answered);
        if (how == QLatin1String("open name"))
            QCOMPARE(Shown(*window), (QStringList{"cat", "dog"}));
        if (how == QLatin1String("save name"))
            QCOMPARE(Read(dir.filePath("saved.txt")), QByteArray("sky\r\n"));

        QTRY_COMPARE(QApplication::activeWindow(), window.get());
        QCOMPARE(QApplication::focusWidget(), window->WrdEdit);
        QCOMPARE(activations.count, 1);
        if (QAccessible::isActive()) {
            bool focusTold = false;
            for (const TSent& e : events_)
                focusTold |= e.type == QAccessible::Focus && e.object == window->WrdEdit;
            QVERIFY2(focusTold, "screen readers were not told where the focus is");
        }
        window->removeEventFilter(&activations);
    }

    // --- Where Ctrl+S writes ---

    // The Save button's tooltip (the full path) and description (the name)
    // tell where Ctrl+S goes and whether the set holds unsaved words; the
    // view's description names the file after its count.
    void saveTargetIsTold() {
        QVERIFY(Create());
        QTemporaryDir dir;
        const QString path = dir.filePath("words.txt");
        Write(path, "sky\r\n");
        const auto description = [this](QWidget* w) {
            return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description);
        };
        QPushButton* save = window->SaveBtn;
        QCOMPARE(save->toolTip(), QStringLiteral("Сохранить в файл… (Ctrl+S)"));
        QCOMPARE(description(save), QStringLiteral("Сохранить в файл…"));
        Open(path);
        QCOMPARE(save->toolTip(), QStringLiteral("Сохранить в %1 (Ctrl+S)").arg(path));
        QCOMPARE(description(save), QStringLiteral("Сохранить в words.txt"));
        QVERIFY2(description(window->OutputMemo).startsWith(QStringLiteral("1 слово, words.txt. ")),
                 qPrintable(description(window->OutputMemo)));
        AddWord("tea");
        QCOMPARE(save->toolTip(),
                 QStringLiteral("Сохранить в %1 (Ctrl+S)\nЕсть несохранённые слова").arg(path));
        QCOMPARE(description(save),
                 QStringLiteral("Сохранить в words.txt. Есть несохранённые слова"));
        QTest::keyClick(window->WrdEdit, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(Read(path), QByteArray("sky\r\ntea\r\n"));
        QCOMPARE(description(save), QStringLiteral("Сохранить в words.txt"));
        // An undo back past the save leaves the set unsaved again.
        QTest::keyClick(window->WrdEdit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(description(save),
                 QStringLiteral("Сохранить в words.txt. Есть несохранённые слова"));
    }

    // What a screen reader hears after a save, an undo or a redo with
    // nothing to do, and on the line of the empty word.
    void whatIsHeard_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("heard");
        QTest::newRow("save") << "save"
                              << "Сохранено в words.txt";
        QTest::newRow("save as") << "save as"
                                 << "Сохранено в other.txt";
        QTest::newRow("undo of nothing") << "ctrl+z"
                                         << "Нечего отменять";
        QTest::newRow("redo of nothing") << "ctrl+y"
                                         << "Нечего повторять";
        QTest::newRow("redo of nothing, Ctrl+Shift+Z") << "ctrl+shift+z"
                                                       << "Нечего повторять";
        QTest::newRow("the empty word") << "empty word"
                                        << "пустое слово";
    }
    void whatIsHeard() {
        REQUIRE_ACCESSIBILITY();
        QFETCH(QString, what);
        QFETCH(QString, heard);
        QVERIFY(Create());
        QTemporaryDir dir;
        const QString path = dir.filePath("words.txt");
        Write(path, "\r\nsky\r\n");
        if (what == QLatin1String("save") || what == QLatin1String("empty word")) Open(path);
        events_.clear();
        if (what == QLatin1String("save")) {
            window->SaveBtn->click();
        } else if (what == QLatin1String("save as")) {
            AddWord("sky");
            events_.clear();
            SaveAs(dir.filePath("other.txt"));
        } else if (what == QLatin1String("empty word")) {
            window->OutputMemo->setFocus();
            QTRY_VERIFY(window->OutputMemo->hasFocus());
            QTest::keyClick(window->OutputMemo, Qt::Key_Down);
            events_.clear();
            QTest::keyClick(window->OutputMemo, Qt::Key_Home, Qt::ControlModifier);
        } else {
            const QKeySequence key(what);
            QTest::keyClick(window->WrdEdit, key[0].key(), key[0].keyboardModifiers());
        }
        const std::vector<TSent> shows = Shows();
        QVERIFY(!shows.empty());
        QCOMPARE(shows.back().name, heard);
        // The field kept its text: the keys went to the set, not the typing.
        QVERIFY(window->WrdEdit->text().isEmpty() || what == QLatin1String("save as"));
    }
};

QTEST_MAIN(ScreenReaderTest)
#include "ScreenReaderTest.moc"
