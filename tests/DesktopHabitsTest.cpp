// What a desktop user expects of any program: a selection in the list is
// the X selection that a middle click pastes, the file dialogs start where
// the last run chose a file, and a copy asks before it replaces a file.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "AppSetup.h"
#include "LineView.h"
#include "RealUser.h"
#include "UMain.h"
#include "WindowTestSupport.h"

using wordtrie::TMainFrm;

class DesktopHabitsTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TMainFrm> window;
    QString startDir_;

    QString Path(const QString& name) const { return dir_->filePath(name); }

    void AddWord(const QString& word) {
        window->WrdEdit->setText(word);
        window->AddBtn->click();
    }

    // What another program gets from the PRIMARY selection.
    QString Primary() {
        QProcess reader;
        reader.start(QStringLiteral(WORDTRIE_PRIMARY_READER), {});
        // This program answers the reader's request meanwhile.
        if (!QTest::qWaitFor([&reader] { return reader.state() == QProcess::NotRunning; }, 20000))
            return QStringLiteral("(the reader hung)");
        return QString::fromUtf8(reader.readAllStandardOutput());
    }

private slots:
    void initTestCase() {
        if (Xdotool().isEmpty()) QSKIP("xdotool is not installed: no keys through the X server");
        // The settings of this run only, never the user's.
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        startDir_ = QDir::currentPath();
        wordtrie::SetUpApplication();
    }
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QSettings(QStringLiteral("wordtrie"), QStringLiteral("wordtrie")).clear();
        NewWindow(window);
    }
    void cleanup() {
        window.reset();
        QDir::setCurrent(startDir_);
        dir_.reset();
    }

    // A selection made by the user is the PRIMARY selection.
    void selectionIsPrimary_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("primary");
        QTest::newRow("Shift+Down") << "shift+down"
                                    << "bee\n";
        QTest::newRow("Shift+End") << "shift+end"
                                   << "bee";
        QTest::newRow("Ctrl+A") << "ctrl+a"
                                << "bee\ncat\nsky";
        QTest::newRow("double click") << "double click"
                                      << "cat";
        QTest::newRow("drag") << "drag"
                              << "bee\nc";
    }
    void selectionIsPrimary() {
        QFETCH(QString, how);
        QFETCH(QString, primary);
        if (!QGuiApplication::clipboard()->supportsSelection())
            QSKIP("this platform has no PRIMARY selection");
        for (const char* w : {"sky", "bee", "cat"}) AddWord(QLatin1String(w));
        wordtrie::TLineView* view = window->OutputMemo;
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        view->Select({}, {});
        const QRect first = view->CharacterRect({0, 0});
        const QRect second = view->CharacterRect({1, 0});
        if (how == QLatin1String("double click")) {
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, second.center());
        } else if (how == QLatin1String("drag")) {
            QTest::mousePress(view->viewport(), Qt::LeftButton, {},
                              first.center() - QPoint(first.width() / 2, 0));
            QTest::mouseMove(view->viewport(), second.center() + QPoint(second.width() / 2, 0));
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {},
                                second.center() + QPoint(second.width() / 2, 0));
        } else {
            const QKeySequence key(how);
            QTest::keyClick(view, key[0].key(), key[0].keyboardModifiers());
            QVERIFY(view->HasSelection());
        }
        QCOMPARE(Primary(), primary);
    }

    // The dialogs of a new run start in the folder of the file chosen last,
    // with the folders of the last files in their history and sidebar, even
    // when the program is started in another folder.
    void dialogsRememberTheFolder() {
        QVERIFY(QDir(dir_->path()).mkpath("lists"));
        const QString list = Path("lists/words.txt");
        Write(list, "sky\r\n");
        TDialogUser user;
        user.WhenDialogShown("OpenDialog", [&](QFileDialog* d) { user.TypeNameAndEnter(d, list); });
        UserPresses("ctrl+o");
        QTRY_VERIFY(user.answered);
        QCOMPARE(Shown(*window), QStringList{"sky"});

        QVERIFY(QDir::setCurrent(QStringLiteral("/")));
        NewWindow(window);
        QString startedIn;
        QStringList history;
        QList<QUrl> sidebar;
        user.WhenDialogShown("OpenDialog", [&](QFileDialog* d) {
            startedIn = d->directory().absolutePath();
            history = d->history();
            sidebar = d->sidebarUrls();
            d->reject();
        });
        UserPresses("ctrl+o");
        QTRY_VERIFY(user.answered);
        QCOMPARE(startedIn, Path("lists"));
        QVERIFY2(history.contains(Path("lists")), qPrintable(history.join(", ")));
        QVERIFY(sidebar.contains(QUrl::fromLocalFile(Path("lists"))));
        // Kept under the program's own name.
        const QString kept = config_.filePath("wordtrie/wordtrie.conf");
        QVERIFY2(Read(kept).contains(list.toUtf8()), qPrintable(kept));
    }

    // A copy over an existing file asks first; «Отмена», the default, goes
    // back to the dialog and replaces nothing; «Заменить» replaces it.
    void copyAsksBeforeReplacing() {
        const QString copy = Path("copy.txt");
        Write(copy, "old\r\n");
        AddWord("sky");
        TDialogUser first, firstBox, second, secondBox;
        QString question, defaultButton;
        QByteArray whileAsked;
        first.WhenDialogShown("SaveDialog1", [&](QFileDialog* d) {
            first.TypeNameAndEnter(d, copy);
            firstBox.WhenBoxShown("ReplaceBox", [&](QMessageBox* box) {
                question = box->text();
                defaultButton = box->defaultButton() ? box->defaultButton()->objectName() : "";
                whileAsked = Read(copy);
                UserPresses("Return");  // the default
                second.WhenDialogShown("SaveDialog1", [&](QFileDialog* d2) {
                    QCOMPARE(Read(copy), QByteArray("old\r\n"));
                    second.TypeNameAndEnter(d2, copy);
                    secondBox.WhenBoxShown("ReplaceBox", [&](QMessageBox* box2) {
                        QCOMPARE(box2->parentWidget(), window.get());
                        box2->findChild<QPushButton*>("ReplaceButton")->click();
                    });
                });
            });
        });
        UserPresses("ctrl+shift+s");
        QTRY_VERIFY_WITH_TIMEOUT(secondBox.answered, 30000);
        QCOMPARE(question, QStringLiteral("Файл copy.txt уже есть. Заменить его?"));
        QCOMPARE(defaultButton, QStringLiteral("CancelButton"));
        QCOMPARE(whileAsked, QByteArray("old\r\n"));
        QTRY_COMPARE(Read(copy), QByteArray("sky\r\n"));
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(DesktopHabitsTest)
#include "DesktopHabitsTest.moc"
