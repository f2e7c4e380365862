// Long commands on the real window: the progress box comes after half a
// second, the window paints meanwhile, input made during the work is dropped
// rather than carried out afterwards, and Отмена undoes an open.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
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
#include <memory>

#include "LongWork.h"
#include "UMain.h"
#include "UTrie.h"
#include "WindowTestSupport.h"

using wordtrie::TWorkProgress;

namespace {

QString Xdotool() {
    return QStandardPaths::findExecutable(QStringLiteral("xdotool"));
}

// A click through the X server, started now and left to run: it lands while
// the program is busy.
void ClickLater(QWidget* widget, QProcess& xdo) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdo.start(Xdotool(),
              {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

QProgressDialog* ProgressBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QProgressDialog*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Counts paints of one widget.
class TPaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

class LongWorkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    TTestWindow w;

    QString Path(const QString& name) const { return dir->filePath(name); }

    // What the program showed while `command` ran: when the box came up
    // (ms after the start, -1 if never), its label and whether it has Отмена.
    struct TSeen {
        qint64 boxAfterMs = -1;
        QString label;
        bool cancel = false;
        bool busyBar = false;  // a bar with no end
        int boxPaints = 0;
        int boxColours = -1;  // on screen, 300 ms after it showed
    };
    TSeen WhileRunning(const std::function<void()>& command,
                       const std::function<void(QProgressDialog*)>& onBox = {}) {
        TSeen seen;
        QElapsedTimer clock;
        TPaintCounter boxPaints;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QProgressDialog* box = ProgressBox();
            if (!box || seen.boxAfterMs >= 0) return;
            seen.boxAfterMs = clock.elapsed();
            seen.label = box->labelText();
            auto* cancel = box->findChild<QPushButton*>();
            seen.cancel = cancel && cancel->isVisible();
            seen.busyBar = box->maximum() == 0;
            box->installEventFilter(&boxPaints);
            // What the X server shows of the box a moment later.
            QTimer::singleShot(300, this, [&seen, box = QPointer<QProgressDialog>(box)] {
                if (!box) return;
                // From the screen, as a user sees it: the window manager may
                // cover a window that Qt drew.
                const QRect at = box->geometry();
                const QImage shot =
                    box->screen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
                seen.boxColours = 0;
                QSet<QRgb> colours;
                for (int y = 0; y < shot.height(); y += 2)
                    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
                seen.boxColours = colours.size();
            });
            if (onBox) onBox(box);
        });
        poll.start(10);
        clock.start();
        command();
        seen.boxPaints = boxPaints.paints;
        return seen;
    }

private slots:
    void initTestCase() {
        if (Xdotool().isEmpty()) QSKIP("xdotool is not installed: no click through the X server");
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(w.Create());
    }
    void cleanup() {
        TWorkProgress::SetPaceForTests(std::chrono::milliseconds(0));
        w.Destroy();
        dir.reset();
    }

    // A slow open: the box after half a second, the window painting, and a
    // click on Очистить made meanwhile not carried out afterwards.
    void slowOpenShowsProgressAndDropsAClick() {
        Write(Path("list.txt"), "dog\r\ncat\r\n");
        w.AddWord(QStringLiteral("sky"));
        TWorkProgress::SetPaceForTests(std::chrono::milliseconds(300));
        TPaintCounter counter;
        QProcess xdo;
        const TSeen seen = WhileRunning([&] {
            QTimer::singleShot(100, this, [&] {
                ClickLater(w.window->ClearBtn, xdo);
                w.window->OutputMemo->viewport()->installEventFilter(&counter);
                w.window->OutputMemo->viewport()->update();
            });
            w.Open(Path("list.txt"));
        });
        QVERIFY2(seen.boxAfterMs >= wordtrie::TLongWork::kShowAfter.count(),
                 qPrintable(QString::number(seen.boxAfterMs)));
        QVERIFY(seen.cancel);
        QVERIFY2(seen.boxPaints > 0, "the box did not paint");
        QVERIFY2(seen.boxColours > 2, qPrintable(QString::number(seen.boxColours)));
        QVERIFY2(seen.label.endsWith(QChar(0x2026)), qPrintable(seen.label));
        QVERIFY2(counter.paints > 0, "the view did not paint during the open");
        QVERIFY(xdo.state() == QProcess::NotRunning || xdo.waitForFinished());
        QCOMPARE(xdo.exitCode(), 0);
        QTest::qWait(300);
        QCOMPARE(Shown(*w.window), (QStringList{"cat", "dog"}));
        QCOMPARE(ProgressBox(), nullptr);
        QCOMPARE(w.window->Document().CurrentFile(), Path("list.txt"));
        // The window takes clicks again.
        QVERIFY(QProcess::execute(Xdotool(), {"click", "1"}) == 0);
        QTRY_COMPARE(Shown(*w.window), QStringList{});
    }

    // Отмена on an open leaves the set, the view and the current file as
    // they were; so does a cancel that comes once the load is done.
    void cancelledOpenChangesNothing_data() {
        QTest::addColumn<int>("clickAfterMs");  // after the box shows
        QTest::newRow("while reading") << 0;
        QTest::newRow("once loaded") << 600;
    }
    void cancelledOpenChangesNothing() {
        QFETCH(int, clickAfterMs);
        Write(Path("a.txt"), "dog\r\ncat\r\n");
        Write(Path("b.txt"), "owl\r\n\r\nemu\r\n");  // brings the empty word
        w.Open(Path("a.txt"));
        const TTestWindow::TState before = w.State();
        TWorkProgress::SetPaceForTests(std::chrono::milliseconds(300));
        QProcess xdo;
        const TSeen seen = WhileRunning(
            [&] { w.Open(Path("b.txt")); },
            [&](QProgressDialog* box) {
                auto* cancel = box->findChild<QPushButton*>();
                QVERIFY(cancel);
                QTimer::singleShot(clickAfterMs, this, [&, cancel] { ClickLater(cancel, xdo); });
            });
        QVERIFY(seen.boxAfterMs >= 0);
        QVERIFY(xdo.state() == QProcess::NotRunning || xdo.waitForFinished());
        QCOMPARE(w.State(), before);
        QVERIFY(w.dialogs->errors.isEmpty());
        QVERIFY(w.dialogs->messages.isEmpty());
        QVERIFY(!w.window->Document().Trie().Contains(""));
        QVERIFY(!w.window->Document().Trie().Contains("owl"));
        QVERIFY(w.window->Document().Trie().Contains("dog"));
        QCOMPARE(ProgressBox(), nullptr);
        w.window->ClearBtn->click();
        QCOMPARE(Shown(*w.window), QStringList{});
    }

    // Find words and a save show the box too, without Отмена, and give
    // what they always gave.
    void longFindWordsAndSaveShowTheBox() {
        Write(Path("list.txt"), "sky\r\ntea\r\nb\r\n");
        w.Open(Path("list.txt"));
        TWorkProgress::SetPaceForTests(std::chrono::milliseconds(700));
        TSeen seen = WhileRunning([&] { w.window->MainBtn->click(); });
        QVERIFY(seen.boxAfterMs >= wordtrie::TLongWork::kShowAfter.count());
        QVERIFY(!seen.cancel);
        QCOMPARE(seen.label, QStringLiteral("Поиск слов…"));
        QCOMPARE(Shown(*w.window), (QStringList{"b", "sky"}));
        seen = WhileRunning([&] { w.window->SaveBtn->click(); });
        QVERIFY(seen.boxAfterMs >= wordtrie::TLongWork::kShowAfter.count());
        QCOMPARE(seen.label, QStringLiteral("Сохранение файла…"));
        QVERIFY2(!seen.busyBar, "the save's bar does not follow the bytes written");
        QCOMPARE(Read(Path("list.txt")), QByteArray("b\r\nsky\r\n"));
        QCOMPARE(ProgressBox(), nullptr);
    }

    // Quick commands show no box.
    void quickOpenShowsNoBox() {
        Write(Path("list.txt"), "dog\r\n");
        const TSeen seen = WhileRunning([&] { w.Open(Path("list.txt")); });
        QCOMPARE(seen.boxAfterMs, -1);
        QCOMPARE(Shown(*w.window), QStringList{"dog"});
    }
};

QTEST_MAIN(LongWorkTest)
#include "LongWorkTest.moc"
