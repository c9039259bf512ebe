// The report pane: its lines are the report, the widget shows exactly them.
#include <string>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "workbench/ReportPane.h"

using ostravine::ReportPane;

namespace {

// Puts '\n' between lines and none after the last, the form toPlainText gives a document's blocks.
// No lines and one empty line both give an empty string, so callers check the count as well.
QString Joined(const std::vector<std::string>& lines) {
    QStringList parts;
    for (const std::string& line : lines) {
        parts << QString::fromStdString(line);
    }
    return parts.join(QLatin1Char('\n'));
}

// a<text>: add, with the detail "why <text>"; s<i>: select; x<i><j>:
// exchange; d<i>: delete; c: clear. False for a step it does not know.
bool Play(ReportPane& pane, const QString& script) {
    // Steps are separated by exactly one space. A doubled space would yield an empty step, for
    // which step.at(0) has no character to read. For the same reason the text of an added line
    // can't hold a space, while a bare "a" is a valid step that adds an empty line.
    for (const QString& step : script.split(QLatin1Char(' '))) {
        const std::string rest = step.mid(1).toStdString();
        switch (step.at(0).toLatin1()) {
            // The detail is built from the text, so a test can work out which detail belongs to a
            // line: "atwo" calls Add("two", "why two").
            case 'a': pane.Add(rest, "why " + rest); break;
            case 's': pane.SelectLine(rest[0] - '0'); break;
            case 'x': pane.Exchange(rest[0] - '0', rest[1] - '0'); break;
            case 'd': pane.Delete(rest[0] - '0'); break;
            case 'c': pane.Clear(); break;
            default: return false;
        }
    }
    return true;
}

}  // namespace

// Each test builds its own pane, so no state passes from one to the next. Qt Test runs the private
// slots and pairs a test with its rows by name: the slot X runs once for each row that X_data
// adds.
class ReportPaneTest : public QObject {
    Q_OBJECT

private slots:
    // The results table reorders and deletes lines: the selection stays on
    // its line, or goes with it.
    void TheSelectedLineMovesWithItsLine_data() {
        QTest::addColumn<QString>("script");    // a<text>: add; s<i>: select; x<i><j>; d<i>; c
        QTest::addColumn<QString>("selected");  // its text; empty for none
        QTest::newRow("none at first") << "aone atwo"
                                       << "";
        QTest::newRow("selected") << "aone atwo s1"
                                  << "two";
        // x02 turns one, two, three into three, two, one, so the selected index must go from 0 to
        // 2 to stay on "one".
        QTest::newRow("exchanged away") << "aone atwo athree s0 x02"
                                        << "one";
        QTest::newRow("exchanged in its place") << "aone atwo athree s2 x02"
                                                << "three";
        QTest::newRow("others exchanged") << "aone atwo athree s1 x02"
                                          << "two";
        QTest::newRow("a line before it deleted") << "aone atwo athree s2 d0"
                                                  << "three";
        QTest::newRow("a line after it deleted") << "aone atwo athree s0 d2"
                                                 << "one";
        QTest::newRow("itself deleted") << "aone atwo athree s1 d1"
                                        << "";
        QTest::newRow("cleared") << "aone atwo s1 c athree"
                                 << "";
        QTest::newRow("added after") << "aone s0 atwo athree"
                                     << "one";
    }

    void TheSelectedLineMovesWithItsLine() {
        QFETCH(QString, script);
        QFETCH(QString, selected);
        ReportPane pane;
        QList<int> signalled;
        // Connected before the script runs, so that every change the steps signal is recorded in
        // order.
        connect(&pane, &ReportPane::SelectedLineChanged, this, [&signalled](int line) { signalled << line; });
        QVERIFY(Play(pane, script));
        const int line = pane.SelectedLine();
        // A negative index means no selection and is compared as an empty string, without asking
        // the pane for a line.
        QCOMPARE(line < 0 ? QString() : QString::fromStdString(pane.Line(line)), selected);
        if (line >= 0) QCOMPARE(pane.Detail(line), "why " + selected.toStdString());
        // Listeners must end up with the same index as SelectedLine. For "s2 d0" the last signal
        // has to be 1: the selected line is the same, but its index changed. No signal at all
        // counts as -1.
        QCOMPARE(signalled.isEmpty() ? -1 : signalled.last(), line);
        // What the pane highlights is that line, alone.
        QCOMPARE(pane.extraSelections().size(), line < 0 ? 0 : 1);
        // Works because every line is exactly one text block, so block number and line index
        // agree.
        if (line >= 0) QCOMPARE(pane.extraSelections().front().cursor.blockNumber(), line);
    }

    void OperationsKeepTheShownTextInStepWithTheLines_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        // a<text>: add, with the detail "why <text>"; x<i><j>: exchange;
        // d<i>: delete; c: clear
        QTest::newRow("add") << "aone atwo" << QStringList{"one", "two"};
        QTest::newRow("exchange ends") << "aone atwo athree x02" << QStringList{"three", "two", "one"};
        QTest::newRow("exchange with itself") << "aone atwo x11" << QStringList{"one", "two"};
        QTest::newRow("delete first") << "aone atwo athree d0" << QStringList{"two", "three"};
        QTest::newRow("delete middle") << "aone atwo athree d1" << QStringList{"one", "three"};
        QTest::newRow("delete last") << "aone atwo athree d2" << QStringList{"one", "two"};
        QTest::newRow("delete the only line") << "aone d0" << QStringList{};
        // The emptied document still has one empty block. The new line must take that block over;
        // appended after it, the text would read "\ntwo".
        QTest::newRow("delete the only line, then add") << "aone d0 atwo" << QStringList{"two"};
        QTest::newRow("clear, then add") << "aone atwo c athree" << QStringList{"three"};
        // Two empty lines and "two", less the first, leave an empty line and "two". An empty first
        // line is still a line, so the next Add must not reuse its block as it does in an empty
        // pane.
        QTest::newRow("empty lines count") << "a a atwo d0" << QStringList{"", "two"};
    }

    void OperationsKeepTheShownTextInStepWithTheLines() {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        ReportPane pane;
        QVERIFY(Play(pane, script));
        std::vector<std::string> expectedLines;
        for (const QString& line : expected) {
            expectedLines.push_back(line.toStdString());
        }
        QCOMPARE(pane.Lines(), expectedLines);
        QCOMPARE(pane.Count(), static_cast<int>(expectedLines.size()));
        QCOMPARE(pane.AllLines(), expectedLines);
        QCOMPARE(pane.toPlainText(), Joined(expectedLines));
        // A QTextDocument has at least one block even when empty, hence 1 for a pane without
        // lines.
        QCOMPARE(pane.document()->blockCount(), std::max<int>(1, pane.Count()));
        // Each line keeps its own detail wherever it moves.
        for (int i = 0; i < pane.Count(); ++i) {
            QCOMPARE(pane.Detail(i), "why " + pane.Line(i));
        }
    }

    void ALineWithALineBreakStaysOneLine() {
        ReportPane pane;
        pane.Add("first\nsecond\rthird");
        pane.Add("next");
        QCOMPARE(pane.Count(), 2);
        QCOMPARE(pane.Line(0), std::string("first\nsecond\rthird"));
        // The breaks inside the first text must not start new blocks, or block numbers would no
        // longer match line indexes.
        QCOMPARE(pane.document()->blockCount(), 2);
        pane.Delete(0);
        QCOMPARE(pane.toPlainText(), QStringLiteral("next"));
    }

    void IndexesOutsideTheLinesAreRefused() {
        ReportPane pane;
        pane.Add("one");
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, pane.Line(1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, pane.Delete(-1));
        // The first index is valid and the second is one past the end, so both have to be checked.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, pane.Exchange(0, 1));
        QCOMPARE(pane.Count(), 1);
    }

    void IsReadOnlyWrappedWithBothScrollBars() {
        ReportPane pane;
        QVERIFY(pane.isReadOnly());
        QCOMPARE(pane.lineWrapMode(), QTextEdit::WidgetWidth);
        QCOMPARE(pane.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(pane.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(pane.focusPolicy(), Qt::ClickFocus);  // out of the tab order
        pane.resize(300, 200);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // Add must still work on the read-only pane; only typing is kept out.
        pane.Add("typed text must not reach the report");
        pane.setFocus();
        QTest::keyClicks(&pane, "xyz");
        QCOMPARE(pane.Count(), 1);
        QCOMPARE(pane.toPlainText(), QStringLiteral("typed text must not reach the report"));
    }

    // Each field after a tab starts at its stop, measured from the text's left edge.
    void TabsLineUpAtTheFiveStops_data() {
        QTest::addColumn<QString>("order");
        QTest::newRow("stops set first") << "set add add";
        QTest::newRow("stops set between lines") << "add set add";
        // The stops are set only once, so they have to survive Clear.
        QTest::newRow("after a clear") << "set add clear add add";
        QTest::newRow("after deleting the first line") << "set add add add delete";
    }

    void TabsLineUpAtTheFiveStops() {
        QFETCH(QString, order);
        ReportPane pane;
        pane.resize(900, 200);  // wide enough that no field wraps
        // Five tabs each, one per stop. The first field must end before the first stop, since a
        // tab goes to the next stop beyond the text before it.
        const std::string lines[] = {"a\tb\tc\td\te\tf", "RegtSubQMVIA32_1\tDouble\t0\t31\t30\t61"};
        int next = 0;
        for (const QString& step : order.split(QLatin1Char(' '))) {
            if (step == QLatin1String("set")) {
                pane.SetTabStops({100, 140, 170, 210, 250});
            } else if (step == QLatin1String("add")) {
                // Alternates the two lines, so three adds give the first, the second and the first
                // again.
                pane.Add(lines[next++ % 2]);
            } else if (step == QLatin1String("clear")) {
                pane.Clear();
                next = 0;
            } else {
                // Any word other than set, add and clear lands here, so a new kind of step needs
                // its own branch above.
                pane.Delete(0);
            }
        }
        // Every order must end with two lines, because the loop below reads blocks 0 and 1.
        QCOMPARE(pane.Count(), 2);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.document()->documentLayout()->documentSize();  // lays the text out

        // Stops are given in points, 72 to the inch. At 96 dpi the factor is 1.333, which puts the
        // stop at 100 at about 133.3 pixels.
        const double pixelsPerPoint = pane.logicalDpiX() / 72.0;
        // Must match the values passed to SetTabStops above.
        const std::vector<double> stops{100, 140, 170, 210, 250};
        for (int b = 0; b < 2; ++b) {
            const QTextBlock block = pane.document()->findBlockByNumber(b);
            const QString text = block.text();
            // Only the first visual line is measured, so all six fields have to fit on it.
            const QTextLine line = block.layout()->lineAt(0);
            QVERIFY(line.isValid());
            const double left = line.cursorToX(0);
            int field = 0;
            for (int i = 0; i < text.size(); ++i) {
                if (text.at(i) != QLatin1Char('\t')) {
                    continue;
                }
                // Position i + 1 is the character after the tab. In "a\tb" the tab is at 1, so the
                // x of "b" at 2 is compared with the first stop.
                const double x = line.cursorToX(i + 1) - left;
                QVERIFY2(qAbs(x - stops[field] * pixelsPerPoint) < 1.0,
                         qPrintable(QStringLiteral("line %1 field %2 at %3").arg(b).arg(field + 1).arg(x)));
                ++field;
            }
            // Without this a line that lost its tabs would pass unmeasured. Lines must not hold
            // more than five tabs, since stops[field] is read before this check.
            QCOMPARE(field, 5);
        }
    }
};

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(ReportPaneTest)
#include "ReportPaneTest.moc"
