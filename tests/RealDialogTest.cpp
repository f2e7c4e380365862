// The real file dialogs, driven the way a user drives them: typing a name
// (so the completion list comes up), Enter, Escape, a double click. After a
// dialog closes nothing of it may stay on screen, and the next click on the
// window must reach its button.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "UMain.h"
#include "WindowTestSupport.h"

using wordtrie::TMainFrm;

namespace {

// Top-level widgets on screen, the main window left out.
QStringList OtherWindowsShown(const QWidget* main) {
    QStringList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible())
            shown << QStringLiteral("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
    return shown;
}

}  // namespace

class RealDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TMainFrm> window;
    bool answered = false;

    QString Path(const QString& name) const { return dir->filePath(name); }

    // Runs `user` on the file dialog once it is up, while the command that
    // showed it waits in the dialog's own event loop. A dialog that `user`
    // left open is failed and closed, so a fault fails the test instead of
    // hanging it.
    void WhenDialogShown(const QString& name, std::function<void(QFileDialog*)> user) {
        answered = false;
        QTimer::singleShot(0, this, [this, name, user] {
            QFileDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())));
            struct TCloseLeftOpen {
                QFileDialog* dialog;
                ~TCloseLeftOpen() {
                    if (dialog->isVisible()) dialog->reject();
                }
            } closer{dialog};
            QCOMPARE(dialog->objectName(), name);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            user(dialog);
            QTRY_VERIFY2_WITH_TIMEOUT(!dialog->isVisible(), "the dialog stayed open", 3000);
            answered = true;
        });
    }

    static QPushButton* AcceptButton(QFileDialog* dialog) {
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!buttons) return nullptr;
        return buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave
                                   ? QDialogButtonBox::Save
                                   : QDialogButtonBox::Open);
    }

    static QLineEdit* NameField(QFileDialog* dialog) {
        return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }

    // Types `text` into the name field key by key, lets the completion list
    // come up where it will, then presses Enter, as a user does: Enter on the
    // list may only take its entry into the field, and a dialog still
    // reading its folder may clear what was typed before it was done; then
    // the user types again and presses Enter once more.
    static void TypeNameAndEnter(QFileDialog* dialog, const QString& text) {
        QLineEdit* name = NameField(dialog);
        QVERIFY(name);
        name->setFocus();
        QTest::mouseClick(name, Qt::LeftButton);
        for (int attempt = 0; attempt < 3 && dialog->isVisible(); ++attempt) {
            if (name->text() != text) {
                QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(name, text);
                QTest::qWait(300);  // the completer fills in the background
            }
            QWidget* popup = QApplication::activePopupWidget();
            QTest::keyClick(popup ? popup : name, Qt::Key_Return);
            QTest::qWait(100);
            // The fault users met: the whole name in the field, and the
            // dialog refusing it with its accept button turned off.
            if (dialog->isVisible() && name->text() == text)
                QVERIFY2(AcceptButton(dialog) && AcceptButton(dialog)->isEnabled(),
                         "the dialog turned its accept button off for a full name");
        }
        QPushButton* accept = AcceptButton(dialog);
        const QString state =
            accept && accept->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
        QVERIFY2(!dialog->isVisible(),
                 qPrintable(QStringLiteral("Enter did not confirm «%1»; the accept button is %2")
                                .arg(name->text(), state)));
    }

    // The main window alone on screen, and its buttons reachable.
    void CheckNothingLeftOnScreen() {
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QCOMPARE(OtherWindowsShown(window.get()), QStringList{});
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        window = std::make_unique<TMainFrm>();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() {
        window.reset();
        dir.reset();
    }

    void openByTypingAFullPathLeavesNothingBehind() {
        Write(Path("list.txt"), "dog\ncat\n");
        WhenDialogShown("OpenDialog",
                        [&](QFileDialog* d) { TypeNameAndEnter(d, Path("list.txt")); });
        QTest::mouseClick(window->OpenFileBtn, Qt::LeftButton);
        QVERIFY(answered);
        QCOMPARE(Shown(*window), (QStringList{"cat", "dog"}));
        QCOMPARE(window->CurrentFile(), Path("list.txt"));
        CheckNothingLeftOnScreen();
        // The very next click is a save, not a click that closes a list.
        QTest::keyClicks(window->WrdEdit, "sky");
        ClickThroughWindow(window->AddBtn);
        ClickThroughWindow(window->SaveBtn);
        QCOMPARE(Read(Path("list.txt")), QByteArray("cat\r\ndog\r\nsky\r\n"));
    }

    void saveTwiceByTypingTheSameFullPath() {
        QTest::keyClicks(window->WrdEdit, "cat");
        QTest::mouseClick(window->AddBtn, Qt::LeftButton);
        const QString target = Path("new.txt");
        WhenDialogShown("SaveDialog1", [&](QFileDialog* d) { TypeNameAndEnter(d, target); });
        QTest::mouseClick(window->SaveBtn, Qt::LeftButton);
        QVERIFY(answered);
        QCOMPARE(Read(target), QByteArray("cat\r\n"));
        CheckNothingLeftOnScreen();

        window->WrdEdit->clear();
        QTest::keyClicks(window->WrdEdit, "dog");
        QTest::mouseClick(window->AddBtn, Qt::LeftButton);
        QString startedWith;
        WhenDialogShown("SaveDialog1", [&](QFileDialog* d) {
            startedWith = NameField(d)->text();
            TypeNameAndEnter(d, target);
        });
        QTest::mouseClick(window->SaveBtn, Qt::LeftButton);
        QVERIFY(answered);
        QVERIFY2(startedWith.endsWith("new.txt"), qPrintable(startedWith));  // the name chosen last
        CheckNothingLeftOnScreen();
        QCOMPARE(Read(target), QByteArray("cat\r\ndog\r\n"));
    }

    void escapeCancelsAndLeavesNothingBehind_data() {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("open") << "OpenDialog";
        QTest::newRow("save") << "SaveDialog1";
    }
    void escapeCancelsAndLeavesNothingBehind() {
        QFETCH(QString, dialog);
        Write(Path("list.txt"), "dog\n");
        QTest::keyClicks(window->WrdEdit, "sky");
        QTest::keyClick(window->WrdEdit, Qt::Key_Return);
        WhenDialogShown(dialog, [&](QFileDialog* d) {
            QLineEdit* name = NameField(d);
            QTest::keyClicks(name, Path("li"));  // the completion list comes up
            QTest::qWait(300);
            // Escape closes the list first, then the dialog.
            for (int i = 0; i < 3 && QApplication::activeModalWidget() == d; ++i) {
                QWidget* popup = QApplication::activePopupWidget();
                QTest::keyClick(popup ? popup : static_cast<QWidget*>(d), Qt::Key_Escape);
            }
        });
        QPushButton* button = dialog == "OpenDialog" ? window->OpenFileBtn : window->SaveBtn;
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(answered);
        CheckNothingLeftOnScreen();
        QCOMPARE(Shown(*window), QStringList{"sky"});
        QVERIFY(window->CurrentFile().isEmpty());
        QCOMPARE(Read(Path("list.txt")), QByteArray("dog\n"));
    }

    void cancelByMouseLeavesNothingBehind_data() { escapeCancelsAndLeavesNothingBehind_data(); }
    void cancelByMouseLeavesNothingBehind() {
        QFETCH(QString, dialog);
        WhenDialogShown(dialog, [&](QFileDialog* d) {
            auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QVERIFY(buttons);
            QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
            QVERIFY(cancel);
            ClickThroughWindow(cancel);
        });
        QPushButton* button = dialog == "OpenDialog" ? window->OpenFileBtn : window->SaveBtn;
        ClickThroughWindow(button);
        QVERIFY(answered);
        CheckNothingLeftOnScreen();
        QVERIFY(Shown(*window).isEmpty());
    }

    void openByDoubleClickingAName() {
        Write(Path("list.txt"), "dog\r\ncat\r\n");
        WhenDialogShown("OpenDialog", [&](QFileDialog* d) {
            d->setDirectory(dir->path());
            auto* list = d->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(list);
            QModelIndex index;
            QTRY_VERIFY((index = list->model()->index(0, 0, list->rootIndex())).isValid());
            QCOMPARE(index.data().toString(), QStringLiteral("list.txt"));
            const QPoint at = list->visualRect(index).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        });
        QTest::mouseClick(window->OpenFileBtn, Qt::LeftButton);
        QVERIFY(answered);
        CheckNothingLeftOnScreen();
        QCOMPARE(Shown(*window), (QStringList{"cat", "dog"}));
        QCOMPARE(window->CurrentFile(), Path("list.txt"));
    }

    // A click that goes through the X server, as a user's does.
    void aRealClickAfterTheDialogReachesTheButton() {
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty()) QSKIP("xdotool is not installed: no click through the X server");
        Write(Path("list.txt"), "dog\n");
        WhenDialogShown("OpenDialog",
                        [&](QFileDialog* d) { TypeNameAndEnter(d, Path("list.txt")); });
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
        QVERIFY(answered);
        window->WrdEdit->setText(QStringLiteral("cat"));
        QTest::mouseClick(window->AddBtn, Qt::LeftButton);
        const QPoint at = window->SaveBtn->mapToGlobal(window->SaveBtn->rect().center());
        QCOMPARE(QProcess::execute(xdotool, {"mousemove", QString::number(at.x()),
                                             QString::number(at.y()), "click", "1"}),
                 0);
        QTRY_COMPARE(Read(Path("list.txt")), QByteArray("cat\r\ndog\r\n"));
        CheckNothingLeftOnScreen();
    }
};

QTEST_MAIN(RealDialogTest)
#include "RealDialogTest.moc"
