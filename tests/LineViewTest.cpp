// The view on its own, on a real X server: wrapping known from the longest
// line, and scrolling a line into sight on a list of 10,000 lines.
#include <QLocale>
#include <QScrollBar>
#include <QTest>
#include <string>

#include "LineView.h"

using wordtrie::TLineView;

namespace {

// Line i: "w" and i in letters, so lines differ and sort as they come.
std::string ShortLine(int i) {
    std::string line = "w";
    for (int k = 0; k < 4; ++k, i /= 26) line.insert(1, 1, static_cast<char>('a' + i % 26));
    return line;
}

}  // namespace

class LineViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TLineView> view;

    void Fill(int count, int longEvery) {
        view->Lines().Clear();
        for (int i = 0; i < count; ++i) {
            std::string line = ShortLine(i);
            if (longEvery > 0 && i % longEvery == longEvery - 1) line += std::string(400, 'q');
            view->Lines().Add(line);
        }
    }

    // The line under the top row, as a double click there selects it.
    QString LineAtTop() {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 3));
        return view->SelectedText();
    }

private slots:
    void init() {
        view = std::make_unique<TLineView>();
        view->resize(273, 473);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup() { view.reset(); }

    void rowsFollowTheLongestLine() {
        Fill(10000, 0);
        QCOMPARE(view->RowCount(), std::size_t{10000});
        // One long line at the very end wraps: every row is counted.
        view->Lines().Add(std::string(400, 'q'));
        QVERIFY(view->RowCount() > 10002);
        // A new list of short lines forgets the long one.
        Fill(10000, 0);
        QCOMPARE(view->RowCount(), std::size_t{10000});
    }

    void scrollToLineBringsItIntoSight_data() {
        QTest::addColumn<int>("longEvery");
        QTest::addColumn<int>("line");
        for (int longEvery : {0, 97}) {
            for (int line : {0, 1, 4321, 9000, 9998, 9999}) {
                const QByteArray name =
                    QByteArray(longEvery ? "wrapping " : "plain ") + QByteArray::number(line);
                QTest::newRow(name.constData()) << longEvery << line;
            }
        }
    }
    void scrollToLineBringsItIntoSight() {
        QFETCH(int, longEvery);
        QFETCH(int, line);
        Fill(10000, longEvery);
        view->ScrollToLine(static_cast<std::size_t>(line));
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const std::size_t rows = view->RowCount();
        const std::size_t page = static_cast<std::size_t>(view->verticalScrollBar()->pageStep());
        if (view->TopRow() + page < rows) {
            // Not at the end: the line is the one at the top.
            const std::string expected =
                ShortLine(line) +
                (longEvery && line % longEvery == longEvery - 1 ? std::string(400, 'q') : "");
            QCOMPARE(LineAtTop(), QString::fromStdString(expected));
        } else {
            // Near the end the view stops at its last page, which holds the line.
            QCOMPARE(view->TopRow() + page, rows);
            QVERIFY(line >= 9000);
        }
        // Scrolling changes nothing in the list.
        QCOMPARE(view->Lines().AsList().Count(), std::size_t{10000});
    }

    void wordCountInRussian_data() {
        QTest::addColumn<qulonglong>("count");
        QTest::addColumn<QString>("text");
        // The thousands as the Russian locale groups them.
        const QString group = QLocale(QLocale::Russian).groupSeparator();
        QTest::newRow("0") << 0ull << "0 слов";
        QTest::newRow("1") << 1ull << "1 слово";
        QTest::newRow("2") << 2ull << "2 слова";
        QTest::newRow("4") << 4ull << "4 слова";
        QTest::newRow("5") << 5ull << "5 слов";
        QTest::newRow("11") << 11ull << "11 слов";
        QTest::newRow("12") << 12ull << "12 слов";
        QTest::newRow("14") << 14ull << "14 слов";
        QTest::newRow("21") << 21ull << "21 слово";
        QTest::newRow("22") << 22ull << "22 слова";
        QTest::newRow("25") << 25ull << "25 слов";
        QTest::newRow("101") << 101ull << "101 слово";
        QTest::newRow("111") << 111ull << "111 слов";
        QTest::newRow("112") << 112ull << "112 слов";
        QTest::newRow("1000") << 1000ull << "1" + group + "000 слов";
        QTest::newRow("430182") << 430182ull << "430" + group + "182 слова";
        QTest::newRow("9301021") << 9301021ull << "9" + group + "301" + group + "021 слово";
    }
    void wordCountInRussian() {
        QFETCH(qulonglong, count);
        QFETCH(QString, text);
        QCOMPARE(wordtrie::WordCountText(count), text);
    }

    void aBiggerFontShowsFewerRows() {
        Fill(10000, 0);
        QCOMPARE(view->RowCount(), std::size_t{10000});  // lays the view out
        const int before = view->verticalScrollBar()->pageStep();
        QFont font = view->font();
        font.setPointSize(font.pointSize() * 3);
        view->setFont(font);
        QCOMPARE(view->RowCount(), std::size_t{10000});
        QVERIFY(view->verticalScrollBar()->pageStep() < before);
    }
};

QTEST_MAIN(LineViewTest)
#include "LineViewTest.moc"
