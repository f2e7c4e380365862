// The file commands beyond the buttons and the question before closing, as a
// user meets them: keys and clicks through the X server under a window
// manager, the real file dialogs and boxes answered once, at a user's pace.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "AppSetup.h"
#include "LongWork.h"
#include "RealUser.h"
#include "UMain.h"
#include "WindowTestSupport.h"
#include "WordListFile.h"
#include "WorkGate.h"
#include "WorkProgress.h"

using wordtrie::TMainFrm;

namespace {

// The words a list file holds, as the program reads them: CR LF or LF,
// proper words only, the empty line as the empty word.
std::set<std::string> FileWords(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (text.endsWith('\n')) lines.removeLast();  // no line after the last line end
    std::set<std::string> words;
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (std::all_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            words.insert(line.toStdString());
    }
    return words;
}

QStringList Listed(const std::set<std::string>& words) {
    QStringList lines;
    for (const std::string& word : words) lines << QString::fromStdString(word);
    return lines;
}

}  // namespace

class FileCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TMainFrm> window;
    QString startDir;
    TDialogUser dialog;
    TDialogUser box;

    QString Path(const QString& name) const { return dir->filePath(name); }


    // The file dialog titled `title`, answered with `path` and Enter.
    void ExpectDialog(const QString& name, const QString& title, const QString& path) {
        dialog.WhenDialogShown(name, [title, path](QFileDialog* d) {
            if (!title.isEmpty()) QCOMPARE(d->windowTitle(), title);
            // A file in the folder the dialog shows goes by its name alone.
            const QFileInfo file(path);
            const bool here = file.absolutePath() == d->directory().absolutePath();
            TDialogUser::TypeNameAndEnter(d, here ? file.fileName() : path);
        });
    }

    // The view's context menu by a right click, then a click on `action`.
    // The menu runs its own event loop: it is answered from a timer.
    void FromContextMenu(const char* action) {
        bool clicked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible() || clicked) return;
            clicked = true;
            QAction* item = nullptr;
            for (QAction* a : menu->actions())
                if (a->objectName() == QLatin1String(action)) item = a;
            QVERIFY2(item, action);
            QVERIFY(item->isEnabled());
            QVERIFY(RealClick(menu, menu->actionGeometry(item).center()));
        });
        poll.start(50);
        const QPoint at = window->OutputMemo->mapToGlobal(window->OutputMemo->rect().center());
        QVERIFY(Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
        QTRY_VERIFY(clicked);
    }

    // Alt+F4 through the window manager, as a user closes the window.
    void UserCloses() { UserPresses("alt+F4"); }

private slots:
    void initTestCase() {
        if (Xdotool().isEmpty()) QSKIP("xdotool is not installed: no keys through the X server");
        if (!qEnvironmentVariableIsSet("WORDTRIE_TEST_WM"))
            QSKIP("needs a window manager (with_wm.sh): the close comes through it");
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

    // The words of other files in and out, against the set model; each is one
    // step of undo, and the file opened stays where a save goes.
    void wordsOfOtherFilesInAndOut() {
        const QByteArray opened = "dog\r\ncat\r\nowl\r\n";
        Write(Path("opened.txt"), opened);
        ExpectDialog("OpenDialog", "", Path("opened.txt"));
        UserPresses("ctrl+o");
        QVERIFY(dialog.answered);
        std::set<std::string> model = FileWords(opened);
        QCOMPARE(Shown(*window), Listed(model));

        enum TOp { In, Out, Common };
        struct TStep {
            QByteArray text;
            TOp op;
            int boxes;  // skipped lines; how many went
        };
        const TStep steps[] = {
            {"sky\r\nant\r\ncat\r\n", In, 0},
            {"\r\nfly\r\n", In, 0},  // the empty word comes in
            {"Bee\r\nbee\r\n", In, 1},
            {"owl\r\nsky\r\nnone\r\n", Out, 1},
            {"\r\n", Out, 1},                                    // and goes
            {"fly\r\ncat\r\nbee\r\nemu\r\nAnt\r\n", Common, 2},  // skipped lines; went
            {"cat\r\nbee\r\ncat\r\n", Common, 1},
        };
        int index = 0;
        for (const TStep& step : steps) {
            const QString path = Path(QStringLiteral("words%1.txt").arg(index++));
            Write(path, step.text);
            const std::set<std::string> before = model;
            const std::set<std::string> words = FileWords(step.text);
            if (step.op == Common)
                std::erase_if(model, [&](const std::string& w) { return !words.contains(w); });
            for (const std::string& word : words)
                step.op == In    ? (void)model.insert(word)
                : step.op == Out ? (void)model.erase(word)
                                 : (void)0;
            int boxesSeen = 0;
            QTimer boxes;
            connect(&boxes, &QTimer::timeout, this, [&] {
                auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!shown || !shown->isVisible() || shown->property("seen").toBool()) return;
                shown->setProperty("seen", true);
                ++boxesSeen;
                QTimer::singleShot(200, shown, [] { UserPresses("Return"); });
            });
            boxes.start(50);
            if (step.op == In) {
                ExpectDialog("OpenDialog", "Добавить слова из файла", path);
                UserPresses("ctrl+shift+o");
            } else if (step.op == Out) {
                ExpectDialog("OpenDialog", "Удалить слова из файла", path);
                FromContextMenu("RemoveFromFileAction");
            } else {
                ExpectDialog("OpenDialog", "Оставить общие слова с файлом", path);
                FromContextMenu("KeepCommonWithFileAction");
            }
            QTRY_VERIFY(dialog.answered);
            QTRY_COMPARE(boxesSeen, step.boxes);
            QTRY_VERIFY(!QApplication::activeModalWidget());
            QCOMPARE(Shown(*window), Listed(model));
            QCOMPARE(window->Document().CurrentFile(), Path("opened.txt"));
            UserPresses("ctrl+z");
            QCOMPARE(Shown(*window), Listed(before));
            UserPresses("ctrl+shift+z");
            QCOMPARE(Shown(*window), Listed(model));
        }
    }

    // A file that is no word list is refused with the error box, and the set
    // stays as it was.
    void aRefusedFileChangesNothing() {
        window->WrdEdit->setText("cat");
        window->AddBtn->click();
        QFile big(Path("big.txt"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64{1} << 40));  // sparse, far past any memory: no disk taken
        big.close();
        ExpectDialog("OpenDialog", "Добавить слова из файла", Path("big.txt"));
        QString error;
        box.WhenBoxShown("ErrorBox", [&](QMessageBox* b) {
            error = b->text();
            UserPresses("Return");
        });
        UserPresses("ctrl+shift+o");
        QTRY_VERIFY(box.answered);
        QVERIFY2(!error.isEmpty(), "no error box");
        QCOMPARE(Shown(*window), QStringList{"cat"});
        QCOMPARE(window->Document().History().UndoCount(), 1u);
    }

    // A copy goes where the user says; the next save goes where it went before.
    void aSavedCopyLeavesTheCurrentFile() {
        Write(Path("list.txt"), "dog\r\n");
        ExpectDialog("OpenDialog", "", Path("list.txt"));
        UserPresses("ctrl+o");
        QVERIFY(dialog.answered);
        window->WrdEdit->setText("cat");
        window->AddBtn->click();
        ExpectDialog("SaveDialog1", "Сохранить копию", Path("copy.txt"));
        UserPresses("ctrl+shift+s");
        QTRY_VERIFY(dialog.answered);
        QCOMPARE(Read(Path("copy.txt")), QByteArray("cat\r\ndog\r\n"));
        QCOMPARE(Read(Path("list.txt")), QByteArray("dog\r\n"));
        QCOMPARE(window->Document().CurrentFile(), Path("list.txt"));
        // The file opened still lacks the word: closing asks.
        QVERIFY(window->Document().IsModified());
        box.WhenBoxShown("SaveChangesBox", [&](QMessageBox* b) {
            auto* button = b->findChild<QPushButton*>("CancelButton");
            QVERIFY(button);
            QVERIFY(RealClick(button, button->rect().center()));
        });
        UserCloses();
        QTRY_VERIFY(box.answered);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(window->isVisible());
        UserPresses("ctrl+s");  // no dialog: to the file opened
        QTRY_COMPARE(Read(Path("list.txt")), QByteArray("cat\r\ndog\r\n"));
        QVERIFY(!window->Document().IsModified());
        UserCloses();  // nothing to ask
        QTRY_VERIFY(!window->isVisible());
    }

    // Another program wrote to the file opened: a save asks before it writes
    // over that, and Отмена (or Enter) leaves the file as the other program
    // left it. The close question's «Сохранить» asks the same.
    void aSaveAsksBeforeWritingOverAnotherProgramsChange_data() {
        QTest::addColumn<QString>("change");  // what the other program does
        QTest::addColumn<bool>("byClose");    // the save of the close question
        QTest::addColumn<QString>("answer");  // a button, or a key; empty: no question
        QTest::addColumn<QByteArray>("fileAfter");
        const QByteArray theirs = "cat\r\ndog\r\nfly\r\n", ours = "cat\r\ndog\r\nemu\r\n";
        QTest::newRow("appended, overwrite") << "append" << false << "OverwriteButton" << ours;
        QTest::newRow("appended, cancel") << "append" << false << "CancelButton" << theirs;
        QTest::newRow("appended, Enter") << "append" << false << "Return" << theirs;
        QTest::newRow("replaced by another file")
            << "replace" << false << "CancelButton" << QByteArray("owl\r\n");
        QTest::newRow("gone: simply written") << "remove" << false << "" << ours;
        QTest::newRow("by the close question, cancel")
            << "append" << true << "CancelButton" << theirs;
        QTest::newRow("by the close question, overwrite")
            << "append" << true << "OverwriteButton" << ours;
    }
    void aSaveAsksBeforeWritingOverAnotherProgramsChange() {
        QFETCH(QString, change);
        QFETCH(bool, byClose);
        QFETCH(QString, answer);
        QFETCH(QByteArray, fileAfter);
        const QString file = Path("a.txt");
        Write(file, "cat\r\ndog\r\n");
        ExpectDialog("OpenDialog", "", file);
        UserPresses("ctrl+o");
        QVERIFY(dialog.answered);
        window->WrdEdit->setText("emu");
        window->AddBtn->click();
        if (change == "append") {
            QFile other(file);
            QVERIFY(other.open(QIODevice::Append));
            QCOMPARE(other.write("fly\r\n"), qint64{5});
        } else if (change == "replace") {
            Write(Path("new.txt"), "owl\r\n");
            QVERIFY(std::rename(qPrintable(Path("new.txt")), qPrintable(file)) == 0);
        } else {
            QVERIFY(QFile::remove(file));
        }
        const QStringList shown = Shown(*window);
        QString asked;
        const std::function<void(QMessageBox*)> answerChanged = [&](QMessageBox* b) {
            asked = b->text();
            if (auto* button = b->findChild<QPushButton*>(answer))
                QVERIFY(RealClick(button, button->rect().center()));
            else
                UserPresses(answer);
        };
        if (!answer.isEmpty()) {
            if (byClose) {
                box.WhenBoxShown("SaveChangesBox", [&](QMessageBox* b) {
                    auto* next = new TDialogUser;
                    next->setParent(this);
                    next->WhenBoxShown("ChangedOutsideBox", answerChanged);
                    auto* save = b->findChild<QPushButton*>("SaveButton");
                    QVERIFY(save);
                    QVERIFY(RealClick(save, save->rect().center()));
                });
            } else {
                box.WhenBoxShown("ChangedOutsideBox", answerChanged);
            }
        }
        if (byClose)
            UserCloses();
        else
            UserPresses("ctrl+s");
        if (!answer.isEmpty()) QTRY_VERIFY(box.answered);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        if (!answer.isEmpty())
            QCOMPARE(asked, QStringLiteral("Файл изменён другой программой. Перезаписать?"));
        const bool written = fileAfter.endsWith("emu\r\n");
        QTRY_COMPARE(Read(file), fileAfter);
        QCOMPARE(Shown(*window), shown);
        QCOMPARE(window->Document().CurrentFile(), file);
        QCOMPARE(window->Document().IsModified(), !written);
        QTRY_COMPARE(window->isVisible(), !(byClose && written));
        if (!written) return;
        // What the program wrote is its own: the next save asks nothing.
        window->WrdEdit->setText("gnu");
        window->AddBtn->click();
        if (byClose) return;
        UserPresses("ctrl+s");
        QTRY_COMPARE(Read(file), QByteArray("cat\r\ndog\r\nemu\r\ngnu\r\n"));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The question before closing on unsaved words, in each of its branches.
    void closeAsksAboutUnsavedWords_data() {
        QTest::addColumn<bool>("opened");  // a file was opened first
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("saveDialog");  // Escape, or a name to type
        QTest::addColumn<bool>("folderGone");     // the file's folder went meanwhile
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QByteArray>("fileAfter");
        QTest::newRow("unchanged closes at once") << true << ""
                                                  << "" << false << true << QByteArray("dog\r\n");
        QTest::newRow("discard") << true << "DiscardButton"
                                 << "" << false << true << QByteArray("dog\r\n");
        QTest::newRow("cancel stays") << true << "CancelButton"
                                      << "" << false << false << QByteArray("dog\r\n");
        QTest::newRow("escape stays") << true << "Escape"
                                      << "" << false << false << QByteArray("dog\r\n");
        QTest::newRow("save to the file") << true << "SaveButton"
                                          << "" << false << true << QByteArray("cat\r\ndog\r\n");
        QTest::newRow("save fails: folder gone")
            << true << "SaveButton"
            << "" << true << false << QByteArray("<unreadable>");
        QTest::newRow("save through the dialog")
            << false << "SaveButton"
            << "new.txt" << false << true << QByteArray("cat\r\n");
        QTest::newRow("save dialog cancelled")
            << false << "SaveButton"
            << "Escape" << false << false << QByteArray("<unreadable>");
    }
    void closeAsksAboutUnsavedWords() {
        QFETCH(bool, opened);
        QFETCH(QString, answer);
        QFETCH(QString, saveDialog);
        QFETCH(bool, folderGone);
        QFETCH(bool, closes);
        QFETCH(QByteArray, fileAfter);
        QVERIFY(QDir(dir->path()).mkdir("sub"));
        const QString file = opened ? Path("sub/list.txt") : Path("new.txt");
        if (opened) {
            Write(file, "dog\r\n");
            ExpectDialog("OpenDialog", "", file);
            UserPresses("ctrl+o");
            QVERIFY(dialog.answered);
        }
        if (!answer.isEmpty()) {
            window->WrdEdit->setText("cat");
            window->AddBtn->click();
        }
        if (folderGone) QVERIFY(QDir(Path("sub")).removeRecursively());
        const QStringList shown = Shown(*window);
        bool errorShown = false;
        if (!answer.isEmpty())
            box.WhenBoxShown("SaveChangesBox", [&](QMessageBox* b) {
                QCOMPARE(b->text(), QStringLiteral("Сохранить изменения?"));
                if (saveDialog == "Escape")
                    dialog.WhenDialogShown("SaveDialog1",
                                           [](QFileDialog*) { UserPresses("Escape"); });
                else if (!saveDialog.isEmpty())
                    ExpectDialog("SaveDialog1", "", Path(saveDialog));
                if (folderGone) {
                    // The error box that follows, answered in its turn.
                    auto* errors = new TDialogUser;
                    errors->setParent(this);
                    errors->WhenBoxShown("ErrorBox", [&](QMessageBox*) {
                        errorShown = true;
                        UserPresses("Return");
                    });
                }
                if (answer == "Escape") {
                    UserPresses("Escape");
                } else {
                    auto* button = b->findChild<QPushButton*>(answer);
                    QVERIFY(button);
                    QVERIFY(RealClick(button, button->rect().center()));
                }
            });
        UserCloses();
        if (!answer.isEmpty()) QTRY_VERIFY(box.answered);
        if (!saveDialog.isEmpty()) QTRY_VERIFY(dialog.answered);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(errorShown, folderGone);
        QTRY_COMPARE(window->isVisible(), !closes);
        if (!closes) QCOMPARE(Shown(*window), shown);
        QCOMPARE(Read(file), fileAfter);
    }

    // A close or a quit during a long open cancels it, then closes as any
    // close does; during a save it lets the save finish.
    void aCloseDuringLongWork_data() {
        QTest::addColumn<QString>("job");     // open or save
        QTest::addColumn<QString>("how");     // the frame's close button, or a quit
        QTest::addColumn<QString>("answer");  // to the question; none when none comes
        QTest::addColumn<bool>("closes");
        QTest::newRow("open, unchanged") << "open"
                                         << "click"
                                         << "" << true;
        QTest::newRow("open, changed, discard") << "open"
                                                << "click"
                                                << "DiscardButton" << true;
        QTest::newRow("open, changed, cancel") << "open"
                                               << "click"
                                               << "CancelButton" << false;
        QTest::newRow("open, quit") << "open"
                                    << "quit"
                                    << "" << true;
        QTest::newRow("save, click") << "save"
                                     << "click"
                                     << "" << true;
        QTest::newRow("save, quit") << "save"
                                    << "quit"
                                    << "" << true;
    }
    void aCloseDuringLongWork() {
        QFETCH(QString, job);
        QFETCH(QString, how);
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        Write(Path("first.txt"), "dog\r\n");
        Write(Path("second.txt"), "sky\r\nfly\r\n");
        ExpectDialog("OpenDialog", "", Path("first.txt"));
        UserPresses("ctrl+o");
        QVERIFY(dialog.answered);
        if (!answer.isEmpty() || job == "save") {
            window->WrdEdit->setText("cat");
            window->AddBtn->click();
        }
        const QStringList before = Shown(*window);
        SetWorkPace(std::chrono::milliseconds(1500));
        bool closed = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* progress = window->findChild<QProgressDialog*>();
            if (closed || !progress || !progress->isVisible()) return;
            closed = true;
            if (how == "quit") return QCoreApplication::quit();  // as a logout asks
            // The close button of the window's frame, clicked as a user does.
            const QRect frame = window->frameGeometry();
            const int bar = window->geometry().top() - frame.top();
            QVERIFY2(bar > 8, "no title bar");
            const QPoint at(frame.right() - bar / 2, frame.top() + bar / 2);
            QVERIFY(
                Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
        });
        poll.start(100);
        if (!answer.isEmpty())
            box.WhenBoxShown("SaveChangesBox", [&](QMessageBox* b) {
                auto* button = b->findChild<QPushButton*>(answer);
                QVERIFY(button);
                QVERIFY(RealClick(button, button->rect().center()));
            });
        const auto command = [&] {
            if (job == "open") {
                ExpectDialog("OpenDialog", "", Path("second.txt"));
                UserPresses("ctrl+o");
            } else {
                UserPresses("ctrl+s");
            }
        };
        if (how == "quit") {
            // quit() needs the program's own loop, which ends with the program.
            const QObject scope;
            QTimer::singleShot(0, &scope, command);
            QTimer::singleShot(30000, &scope, [] { QCoreApplication::exit(1); });
            QCOMPARE(QCoreApplication::exec(), 0);
        } else {
            command();
        }
        QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
        if (!answer.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT(box.answered, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(window->isVisible(), !closes, 15000);
        SetWorkPace(std::chrono::milliseconds(0));
        QCOMPARE(Shown(*window), before);  // an open was cancelled
        QCOMPARE(window->Document().CurrentFile(), Path("first.txt"));
        // A save went through before the window closed.
        QCOMPARE(Read(Path("first.txt")),
                 job == "save" ? QByteArray("cat\r\ndog\r\n") : QByteArray("dog\r\n"));
    }

    // «Отмена» of a long Find words: the set, the view and the file as before.
    void findWordsCanBeCancelled() {
        QByteArray text;
        for (char a = 'a'; a <= 'z'; ++a)
            for (char b = 'a'; b <= 'z'; ++b) text += QByteArray() + a + b + "\r\n";
        Write(Path("list.txt"), text);
        ExpectDialog("OpenDialog", "", Path("list.txt"));
        UserPresses("ctrl+o");
        QVERIFY(dialog.answered);
        const QStringList before = Shown(*window);
        const TWorkGate gate(0);  // until Отмена
        bool clicked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* progress = window->findChild<QProgressDialog*>();
            if (clicked || !progress || !progress->isVisible()) return;
            auto* cancel = progress->findChild<QPushButton*>();
            if (!cancel) return;
            clicked = true;
            // Where the user sees it, once the window manager has put it there.
            QVERIFY(QTest::qWaitForWindowExposed(progress));
            QTRY_VERIFY(progress->isActiveWindow());
            QVERIFY(RealClick(cancel, cancel->rect().center()));
        });
        poll.start(100);
        QVERIFY(RealClick(window->MainBtn, window->MainBtn->rect().center()));
        QTRY_VERIFY_WITH_TIMEOUT(clicked, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QProgressDialog*>(), 20000);
        QVERIFY(gate.Reached());
        QCOMPARE(Shown(*window), before);
        QCOMPARE(window->Document().CurrentFile(), Path("list.txt"));
        QCOMPARE(window->Document().History().UndoCount(), 1u);
        QVERIFY(!window->Document().IsModified());
    }
};

QTEST_MAIN(FileCommandsTest)
#include "FileCommandsTest.moc"
