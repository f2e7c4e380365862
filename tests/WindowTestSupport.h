#pragma once
// What the window tests share: the lines the view shows, and a main window
// with its boxes and dialogs answered by TFakeDialogs.

#include <QAccessible>
#include <QByteArray>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "FakeDialogs.h"
#include "LineView.h"
#include "UMain.h"

// Qt sends accessibility events only while an accessibility bus listens: a
// test that needs them is skipped without one, with the reason.
#define REQUIRE_ACCESSIBILITY()                                                      \
    do {                                                                             \
        if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))          \
            QSKIP("needs the accessibility bus: run through tests/a11y_session.sh"); \
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 30000);                    \
    } while (false)

inline QStringList Shown(const wordtrie::TMainFrm& w) {
    QStringList lines;
    const wordtrie::TStringList& list = w.OutputMemo->Lines().AsList();
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const std::string_view line = list.Get(i);
        lines << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
    }
    return lines;
}

// A file's bytes, or a marker when it cannot be read.
// The program started afresh with the real dialogs, its window shown and
// active; the window before it, if any, gone first.
inline void NewWindow(std::unique_ptr<wordtrie::TMainFrm>& window) {
    window.reset();
    window = std::make_unique<wordtrie::TMainFrm>();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

inline QByteArray Read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

inline void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A click delivered to the top-level window at `widget`'s place, as the
// window system delivers one: an open popup gets it first, and a right
// click brings up the context menu.
inline void ClickThroughWindow(QWidget* widget, Qt::MouseButton button = Qt::LeftButton,
                               QPoint at = QPoint(-1, -1)) {
    if (at == QPoint(-1, -1)) at = widget->rect().center();
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), button, {}, widget->mapTo(top, at));
}

// A shown main window whose boxes and dialogs the test answers.
struct TTestWindow {
    std::unique_ptr<wordtrie::TMainFrm> window;
    TFakeDialogs* dialogs = nullptr;

    // Call through QVERIFY-able code: returns false when the window never
    // became active.
    [[nodiscard]] bool Create() {
        auto fake = std::make_unique<TFakeDialogs>();
        dialogs = fake.get();
        window = std::make_unique<wordtrie::TMainFrm>(std::move(fake));
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }
    void Destroy() {
        window.reset();
        dialogs = nullptr;
    }

    // The commands as a user gives them, the dialogs answered with `path`.
    void Open(const QString& path) {
        dialogs->openAnswers.push_back(path);
        window->OpenFileBtn->click();
    }
    void SaveAs(const QString& path) {
        dialogs->saveAnswers.push_back(path);
        window->SaveBtn->click();
    }
    void AddWord(const QString& word) {
        window->WrdEdit->setText(word);
        window->AddBtn->click();
    }

    // Everything an error must leave as it was.
    struct TState {
        QStringList shown;
        QString currentFile;
        bool operator==(const TState&) const = default;
    };
    TState State() const { return {Shown(*window), window->Document().CurrentFile()}; }
};
