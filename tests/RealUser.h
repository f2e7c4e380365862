#pragma once
// A user at the keyboard and the mouse, through the X server (xdotool): keys
// and clicks go to whatever window holds the keyboard or lies under the
// pointer, while the program goes on handling events. And the file dialogs
// answered that way.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <functional>

inline constexpr int kKeyDelayMs = 40;  // a quick typist

// Top-level widgets on screen, the main window left out.
inline QStringList OtherWindowsShown(const QWidget* main) {
    QStringList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible())
            shown << QStringLiteral("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
    return shown;
}

inline QString Xdotool() {
    return QStandardPaths::findExecutable(QStringLiteral("xdotool"));
}

// Runs xdotool while the program goes on handling events, as it does while a
// user types: keys and clicks go through the X server to whatever window
// holds the keyboard or lies under the pointer.
inline bool Xdo(const QStringList& args) {
    QProcess xdo;
    xdo.start(Xdotool(), args);
    if (!xdo.waitForStarted()) return false;
    QElapsedTimer clock;
    clock.start();
    while (xdo.state() != QProcess::NotRunning && clock.elapsed() < 30000) QTest::qWait(10);
    QTest::qWait(50);  // the last key or click arrives
    return xdo.exitStatus() == QProcess::NormalExit && xdo.exitCode() == 0;
}

inline void UserTypes(const QString& text) {
    QVERIFY(Xdo({"type", "--delay", QString::number(kKeyDelayMs), text}));
}

// `keys` as xdotool names them: "Return", "Escape", "ctrl+a".
inline void UserPresses(const QString& keys) {
    QVERIFY(Xdo({"key", keys}));
}

// A click (or a double click) through the X server at a widget's point.
inline bool RealClick(QWidget* widget, QPoint at, int clicks = 1) {
    const QPoint global = widget->mapToGlobal(at);
    return Xdo({"mousemove", QString::number(global.x()), QString::number(global.y()), "click",
                "--repeat", QString::number(clicks), "--delay", "120", "1"});
}

// Answers a file dialog or a message box as a user does, once it is up.
class TDialogUser : public QObject {
public:
    bool answered = false;

    // Runs `user` on the file dialog once it is up, while the command that
    // showed it waits in the dialog's own event loop. A dialog that `user`
    // left open is failed and closed, so a fault fails the test instead of
    // hanging it.
    void WhenDialogShown(const QString& name, std::function<void(QFileDialog*)> user) {
        answered = false;
        // Looks for the dialog without waiting: the command that shows it may
        // not have run yet.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll, name, user] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            poll->deleteLater();
            poll->stop();
            struct TCloseLeftOpen {
                QPointer<QFileDialog> dialog;
                ~TCloseLeftOpen() {
                    if (dialog && dialog->isVisible()) dialog->reject();
                }
            } closer{dialog};
            QCOMPARE(dialog->objectName(), name);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QTRY_VERIFY(dialog->isActiveWindow());
            user(dialog);
            QVERIFY2(!dialog->isVisible(),
                     qPrintable(QStringLiteral("the dialog stayed open; its name field holds «%1»")
                                    .arg(NameField(dialog)->text())));
            answered = true;
        });
        poll->start(20);
    }

    static QLineEdit* NameField(QFileDialog* dialog) {
        return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }

    // What a user does with the name field: selects what it holds, if
    // anything, types the name and presses Enter, each once.
    static void TypeNameAndEnter(QFileDialog* dialog, const QString& text) {
        QLineEdit* name = NameField(dialog);
        QVERIFY(name);
        QVERIFY(name->hasFocus());
        if (!name->text().isEmpty()) UserPresses("ctrl+a");
        UserTypes(text);
        UserPresses("Return");
    }

    // As WhenDialogShown, for the message box named `name`: one box may
    // follow another.
    void WhenBoxShown(const QString& name, std::function<void(QMessageBox*)> user) {
        answered = false;
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll, name, user] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != name) return;
            poll->deleteLater();
            poll->stop();
            struct TCloseLeftOpen {
                QPointer<QMessageBox> box;
                ~TCloseLeftOpen() {
                    if (box && box->isVisible()) box->reject();
                }
            } closer{box};
            QVERIFY(QTest::qWaitForWindowExposed(box));
            QTRY_VERIFY(box->isActiveWindow());
            user(box);
            QVERIFY2(!box->isVisible(), "the box stayed open");
            answered = true;
        });
        poll->start(20);
    }
};
