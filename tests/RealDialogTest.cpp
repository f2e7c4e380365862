// The real file dialogs, driven the way a user drives them: a name typed key
// by key at a user's pace (so the completion list comes up where it will),
// Enter or Escape once, a real double click. Every step is done once: a
// dialog that drops what was typed fails the test. After a dialog closes
// nothing of it may stay on screen, and a click through the X server must
// reach the window.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <memory>

#include "AppSetup.h"
#include "LongWork.h"
#include "RealUser.h"
#include "UMain.h"
#include "WindowTestSupport.h"
#include "WorkGate.h"

using wordtrie::TMainFrm;

namespace {

// A property of the X window `id` as the window manager reads it, in
// xprop's words: "WM_TRANSIENT_FOR(WINDOW): window id # 0x...".
QString XProperty(WId id, const char* property) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-id", QString::number(id), QLatin1String(property)});
    if (!xprop.waitForFinished(10000)) return {};
    return QString::fromLocal8Bit(xprop.readAllStandardOutput()).trimmed();
}

// Columns of a window's title bar, between its icon and its buttons, that
// hold the title's text: pixels unlike the bar's own colour in that row.
int TitleInkColumns(QWidget* w) {
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    const int bar = client.top() - frame.top();
    if (bar < 8) return 0;
    const QImage shot =
        w->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), bar).toImage();
    // Leave out the icon and the buttons: a bar's height from each end per
    // item (one icon on the left, up to three buttons on the right).
    const int left = bar * 3 / 2, right = shot.width() - bar * 4;
    int ink = 0;
    for (int x = left; x < right; ++x) {
        bool text = false;
        for (int y = bar / 4; y < bar * 3 / 4 && !text; ++y) {
            const QColor back = shot.pixelColor(left - 2, y), here = shot.pixelColor(x, y);
            text = std::abs(back.lightness() - here.lightness()) > 60;
        }
        ink += text;
    }
    return ink;
}

}  // namespace

class RealDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TMainFrm> window;
    QString startDir;

    QString Path(const QString& name) const { return dir->filePath(name); }

    TDialogUser user;
    bool& answered = user.answered;

    void WhenDialogShown(const QString& name, std::function<void(QFileDialog*)> act) {
        user.WhenDialogShown(name, std::move(act));
    }
    static QLineEdit* NameField(QFileDialog* dialog) { return TDialogUser::NameField(dialog); }
    static void TypeNameAndEnter(QFileDialog* dialog, const QString& text) {
        TDialogUser::TypeNameAndEnter(dialog, text);
    }

    // The main window alone on screen, and a real click reaches its button.
    void CheckNothingLeftOnScreen() {
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QCOMPARE(OtherWindowsShown(window.get()), QStringList{});
        window->WrdEdit->setText(QStringLiteral("zyx"));
        const QStringList before = Shown(*window);
        QVERIFY(RealClick(window->AddBtn, window->AddBtn->rect().center()));
        QTRY_VERIFY2(Shown(*window).contains(QStringLiteral("zyx")),
                     "a real click on Добавить did not reach the window");
        window->DelBtn->click();
        QCOMPARE(Shown(*window), before);
        window->WrdEdit->clear();
    }

    // The open command through its button, the dialog answered by `user`.
    void OpenWith(std::function<void(QFileDialog*)> user) {
        WhenDialogShown(QStringLiteral("OpenDialog"), std::move(user));
        QTest::mouseClick(window->OpenFileBtn, Qt::LeftButton);
        QVERIFY(answered);
    }
    void SaveWith(std::function<void(QFileDialog*)> user) {
        WhenDialogShown(QStringLiteral("SaveDialog1"), std::move(user));
        QTest::mouseClick(window->SaveBtn, Qt::LeftButton);
        QVERIFY(answered);
    }

    // Names that all begin alike: the dialog's completion has the most to do.
    void MakeLookAlikeFolder() {
        Write(Path("chosen.txt"), "dog\r\ncat\r\n");
        Write(Path("chosen2.txt"), "sky\r\n");
        Write(Path("chosen.txt.orig"), "old\r\n");
        Write(Path("chosen-old.txt"), "old\r\n");
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("chosen.d")));
    }


    void AddWord(const char* word) {
        window->WrdEdit->setText(QLatin1String(word));
        window->AddBtn->click();
    }

private slots:
    void initTestCase() {
        if (Xdotool().isEmpty()) QSKIP("xdotool is not installed: no click through the X server");
        startDir = QDir::currentPath();
        wordtrie::SetUpApplication();
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(QDir::setCurrent(dir->path()));
        NewWindow(window);
    }
    void cleanup() {
        window.reset();
        QDir::setCurrent(startDir);
        dir.reset();
    }

    // A new user in a folder with a one-letter name that comes first in its
    // parent: Ctrl+O, the whole path, Enter.
    void firstOpenOfATypedPath() {
        QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("s")));
        QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("z")));
        Write(Path("s/el.txt"), "alpha\r\n");
        QVERIFY(QDir::setCurrent(Path("s")));
        NewWindow(window);
        WhenDialogShown(QStringLiteral("OpenDialog"),
                        [&](QFileDialog* d) { TypeNameAndEnter(d, Path("s/el.txt")); });
        UserPresses("ctrl+o");
        QVERIFY(answered);
        QCOMPARE(Shown(*window), QStringList{"alpha"});
        QCOMPARE(window->Document().CurrentFile(), Path("s/el.txt"));
        CheckNothingLeftOnScreen();
    }

    // The second open starts with the file opened last; the full path typed
    // over it opens the file again, in a folder of look-alike names.
    void secondOpenAmongLookAlikes() {
        MakeLookAlikeFolder();
        OpenWith([&](QFileDialog* d) { TypeNameAndEnter(d, Path("chosen.txt")); });
        QCOMPARE(Shown(*window), (QStringList{"cat", "dog"}));
        CheckNothingLeftOnScreen();
        Write(Path("chosen.txt"), "owl\r\n");
        QString startedWith, startedIn;
        OpenWith([&](QFileDialog* d) {
            startedWith = NameField(d)->text();
            startedIn = d->directory().absolutePath();
            TypeNameAndEnter(d, Path("chosen.txt"));
        });
        QCOMPARE(startedWith, QStringLiteral("chosen.txt"));
        QCOMPARE(startedIn, dir->path());
        QCOMPARE(Shown(*window), QStringList{"owl"});
        QCOMPARE(window->Document().CurrentFile(), Path("chosen.txt"));
        CheckNothingLeftOnScreen();
    }

    // Before any open a save asks; the second starts with the name confirmed
    // in the first.
    void secondSaveAmongLookAlikes() {
        MakeLookAlikeFolder();
        AddWord("cat");
        SaveWith([&](QFileDialog* d) { TypeNameAndEnter(d, Path("chosen.txt")); });
        QCOMPARE(Read(Path("chosen.txt")), QByteArray("cat\r\n"));
        CheckNothingLeftOnScreen();
        AddWord("dog");
        QString startedWith, startedIn;
        SaveWith([&](QFileDialog* d) {
            startedWith = NameField(d)->text();
            startedIn = d->directory().absolutePath();
            TypeNameAndEnter(d, Path("chosen.txt"));
        });
        QCOMPARE(startedWith, QStringLiteral("chosen.txt"));
        QCOMPARE(startedIn, dir->path());
        QCOMPARE(Read(Path("chosen.txt")), QByteArray("cat\r\ndog\r\n"));
        QCOMPARE(Read(Path("chosen2.txt")), QByteArray("sky\r\n"));
        CheckNothingLeftOnScreen();
    }

    // A save typed and then cancelled leaves the name the next save offers.
    void cancelledSaveKeepsTheConfirmedName() {
        MakeLookAlikeFolder();
        AddWord("cat");
        SaveWith([&](QFileDialog* d) { TypeNameAndEnter(d, Path("chosen.txt")); });
        CheckNothingLeftOnScreen();
        AddWord("dog");
        SaveWith([&](QFileDialog* d) {
            UserPresses("ctrl+a");
            UserTypes(QStringLiteral("cancelled.txt"));
            QCOMPARE(QApplication::activePopupWidget(), nullptr);  // nothing is named so
            UserPresses("Escape");
            (void)d;
        });
        CheckNothingLeftOnScreen();
        QVERIFY(!QFile::exists(Path("cancelled.txt")));
        QCOMPARE(Read(Path("chosen.txt")), QByteArray("cat\r\n"));
        QString startedWith;
        SaveWith([&](QFileDialog* d) {
            startedWith = NameField(d)->text();
            UserPresses("Return");
        });
        QCOMPARE(startedWith, QStringLiteral("chosen.txt"));
        QCOMPARE(Read(Path("chosen.txt")), QByteArray("cat\r\ndog\r\n"));
        CheckNothingLeftOnScreen();
    }

    // A name alone counts from the folder the dialog shows.
    void nameTypedAlone_data() {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("open") << "OpenDialog";
        QTest::newRow("save") << "SaveDialog1";
    }
    void nameTypedAlone() {
        QFETCH(QString, dialog);
        MakeLookAlikeFolder();
        AddWord("owl");
        WhenDialogShown(dialog, [&](QFileDialog* d) {
            QCOMPARE(d->directory().absolutePath(), dir->path());
            TypeNameAndEnter(d, QStringLiteral("chosen2.txt"));
        });
        QTest::mouseClick(dialog == "OpenDialog" ? window->OpenFileBtn : window->SaveBtn,
                          Qt::LeftButton);
        QVERIFY(answered);
        if (dialog == "OpenDialog") {
            QCOMPARE(Shown(*window), QStringList{"sky"});
            QCOMPARE(window->Document().CurrentFile(), Path("chosen2.txt"));
        } else {
            QCOMPARE(Read(Path("chosen2.txt")), QByteArray("owl\r\n"));
            QVERIFY(window->Document().CurrentFile().isEmpty());
        }
        CheckNothingLeftOnScreen();
    }

    // A typed folder is entered, not taken: the dialog stays, showing it.
    void typedFolderNavigates_data() { nameTypedAlone_data(); }
    void typedFolderNavigates() {
        QFETCH(QString, dialog);
        MakeLookAlikeFolder();
        Write(Path("chosen.d/inner.txt"), "sky\r\n");
        WhenDialogShown(dialog, [&](QFileDialog* d) {
            TypeNameAndEnter(d, Path("chosen.d"));
            QTRY_COMPARE(d->directory().absolutePath(), Path("chosen.d"));
            QVERIFY(d->isVisible());
            TypeNameAndEnter(d, QStringLiteral("inner.txt"));
        });
        QTest::mouseClick(dialog == "OpenDialog" ? window->OpenFileBtn : window->SaveBtn,
                          Qt::LeftButton);
        QVERIFY(answered);
        if (dialog == "OpenDialog")
            QCOMPARE(Shown(*window), QStringList{"sky"});
        else
            QCOMPARE(Read(Path("chosen.d/inner.txt")), QByteArray(""));
        CheckNothingLeftOnScreen();
    }

    // Open wants a file that exists: Qt says so, and the dialog stays.
    void openRefusesAMissingName() {
        MakeLookAlikeFolder();
        QString warning;
        WhenDialogShown(QStringLiteral("OpenDialog"), [&](QFileDialog* d) {
            QTimer poll;
            connect(&poll, &QTimer::timeout, this, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    poll.stop();
                    warning = box->text();
                    box->accept();
                }
            });
            poll.start(20);
            TypeNameAndEnter(d, Path("missing.txt"));
            QTRY_VERIFY(!warning.isEmpty());
            QVERIFY(d->isVisible());
            UserPresses("Escape");
        });
        QTest::mouseClick(window->OpenFileBtn, Qt::LeftButton);
        QVERIFY(answered);
        QVERIFY2(warning.contains(QStringLiteral("missing.txt")), qPrintable(warning));
        QVERIFY(window->Document().CurrentFile().isEmpty());
        CheckNothingLeftOnScreen();
    }

    // Escape first closes the completion list, then the dialog.
    void escapeCancelsAndLeavesNothingBehind_data() { nameTypedAlone_data(); }
    void escapeCancelsAndLeavesNothingBehind() {
        QFETCH(QString, dialog);
        MakeLookAlikeFolder();
        AddWord("sky");
        WhenDialogShown(dialog, [&](QFileDialog* d) {
            UserTypes(Path("chos"));
            QTRY_VERIFY(QApplication::activePopupWidget());
            UserPresses("Escape");
            QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
            QVERIFY(d->isVisible());
            UserPresses("Escape");
        });
        QTest::mouseClick(dialog == "OpenDialog" ? window->OpenFileBtn : window->SaveBtn,
                          Qt::LeftButton);
        QVERIFY(answered);
        CheckNothingLeftOnScreen();
        QCOMPARE(Shown(*window), QStringList{"sky"});
        QVERIFY(window->Document().CurrentFile().isEmpty());
        QCOMPARE(Read(Path("chosen.txt")), QByteArray("dog\r\ncat\r\n"));
    }

    void cancelByMouseLeavesNothingBehind_data() { nameTypedAlone_data(); }
    void cancelByMouseLeavesNothingBehind() {
        QFETCH(QString, dialog);
        WhenDialogShown(dialog, [&](QFileDialog* d) {
            auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QVERIFY(buttons);
            QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
            QVERIFY(cancel);
            QVERIFY(RealClick(cancel, cancel->rect().center()));
            QTRY_VERIFY(!d->isVisible());
        });
        ClickThroughWindow(dialog == "OpenDialog" ? window->OpenFileBtn : window->SaveBtn);
        QVERIFY(answered);
        CheckNothingLeftOnScreen();
        QCOMPARE(Shown(*window), QStringList{});
    }

    // A real double click on a file's name in the list opens it.
    void openByDoubleClickingAName() {
        Write(Path("list.txt"), "dog\r\ncat\r\n");
        WhenDialogShown(QStringLiteral("OpenDialog"), [&](QFileDialog* d) {
            // The dialog shows its files in a list or in a detailed tree.
            QAbstractItemView* list = d->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(list);
            if (!list->isVisible()) list = d->findChild<QTreeView*>(QStringLiteral("treeView"));
            QVERIFY(list && list->isVisible());
            QModelIndex index;
            QTRY_VERIFY((index = list->model()->index(0, 0, list->rootIndex())).isValid());
            QCOMPARE(index.data().toString(), QStringLiteral("list.txt"));
            QVERIFY(RealClick(list->viewport(), list->visualRect(index).center(), 2));
            QTRY_VERIFY(!d->isVisible());
        });
        QTest::mouseClick(window->OpenFileBtn, Qt::LeftButton);
        QVERIFY(answered);
        CheckNothingLeftOnScreen();
        QCOMPARE(Shown(*window), (QStringList{"cat", "dog"}));
        QCOMPARE(window->Document().CurrentFile(), Path("list.txt"));
    }

    // A long open after the dialog: the window paints at once, and the
    // progress box shows on screen, drawn.
    void slowOpenAfterTheDialogShowsTheBox() {
        Write(Path("list.txt"), "dog\r\n");
        // Held until the box has been seen on the screen.
        TWorkGate gate(1);
        int colours = -1;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget* box = window->findChild<QProgressDialog*>();
            if (!box || !box->isVisible() || colours >= 0) return;
            colours = 0;
            QTimer::singleShot(300, this, [&, box = QPointer<QWidget>(box)] {
                if (!box) return;
                // From the screen, as a user sees it: the window manager may
                // cover a window that Qt drew.
                const QRect at = box->geometry();
                const QImage shot =
                    box->screen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
                QSet<QRgb> seen;
                for (int y = 0; y < shot.height(); y += 2)
                    for (int x = 0; x < shot.width(); x += 2) seen.insert(shot.pixel(x, y));
                colours = seen.size();
                gate.Release();
            });
        });
        poll.start(10);
        WhenDialogShown(QStringLiteral("OpenDialog"),
                        [&](QFileDialog* d) { TypeNameAndEnter(d, Path("list.txt")); });
        UserPresses("ctrl+o");
        QTRY_VERIFY(answered);
        QTRY_COMPARE_WITH_TIMEOUT(Shown(*window), QStringList{"dog"}, 60000);
        QVERIFY2(colours > 2, qPrintable(QString::number(colours)));
        CheckNothingLeftOnScreen();
    }

    // The window manager writes the title above a window; a message box too
    // narrow for it cuts "wordtrie" short. The title's ink is counted in the
    // box's title bar and in the wide main window's, given the same title.
    // The window manager frames and draws a title in its own time, however
    // loaded the machine: the title's ink once it is there and the same in
    // two looks running.
    static int DrawnTitleInk(QWidget* w) {
        QElapsedTimer clock;
        clock.start();
        int last = -1;
        for (;;) {
            const int ink = TitleInkColumns(w);
            if ((ink > 0 && ink == last) || clock.elapsed() > 30000) return ink;
            last = ink;
            QTest::qWait(50);
        }
    }

    void messageBoxIsWideEnoughForItsTitle() {
        if (!qEnvironmentVariableIsSet("WORDTRIE_TEST_WM"))
            QSKIP("needs a window manager (with_wm.sh)");
        window->setWindowTitle(QStringLiteral("wordtrie"));
        const int wide = DrawnTitleInk(window.get());
        int boxInk = -1;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            poll.stop();
            boxInk = DrawnTitleInk(box);
            box->accept();
        });
        poll.start(20);
        window->WrdEdit->clear();
        window->AddBtn->click();  // "Слово не введено"
        QVERIFY(boxInk >= 0);
        QVERIFY2(wide > 0, "no title found over the main window");
        QVERIFY2(boxInk >= wide, qPrintable(QStringLiteral("the box's title has %1 columns of ink, "
                                                           "the main window's %2")
                                                .arg(boxInk)
                                                .arg(wide)));
    }

    // A box belongs to the window: the window manager sees it transient for
    // the main window (not for Qt's hidden group window) and modal, and it
    // stands centred on the screen, away from the window moved to a corner.
    void messageBoxBelongsToTheWindow() {
        if (!qEnvironmentVariableIsSet("WORDTRIE_TEST_WM"))
            QSKIP("needs a window manager (with_wm.sh)");
        window->move(0, 0);
        QString transientFor, state;
        QPoint boxCentre;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            poll.stop();
            if (QTest::qWaitForWindowExposed(box)) {
                transientFor = XProperty(box->winId(), "WM_TRANSIENT_FOR");
                state = XProperty(box->winId(), "_NET_WM_STATE");
                boxCentre = box->geometry().center();
            }
            box->accept();
        });
        poll.start(20);
        window->WrdEdit->clear();
        window->AddBtn->click();  // "Слово не введено"
        bool isNumber = false;
        const WId parent = transientFor.section(QStringLiteral("# "), 1).toULongLong(&isNumber, 16);
        QVERIFY2(isNumber, qPrintable(transientFor));
        QCOMPARE(parent, window->winId());
        QVERIFY2(state.contains(QStringLiteral("_NET_WM_STATE_MODAL")), qPrintable(state));
        // The window manager's frame shifts the box by its title bar at most.
        const QPoint off = boxCentre - window->screen()->availableGeometry().center();
        QVERIFY2(off.manhattanLength() < 60,
                 qPrintable(QStringLiteral("the box's centre is %1,%2 off the screen's")
                                .arg(off.x())
                                .arg(off.y())));
    }

    // Each use gets a dialog of its own: the last one is gone.
    void eachUseMakesANewDialog() {
        QPointer<QFileDialog> first;
        OpenWith([&](QFileDialog* d) {
            first = d;
            d->reject();
        });
        QTRY_VERIFY(first.isNull());
        OpenWith([&](QFileDialog* d) { d->reject(); });
        CheckNothingLeftOnScreen();
    }
};

QTEST_MAIN(RealDialogTest)
#include "RealDialogTest.moc"
