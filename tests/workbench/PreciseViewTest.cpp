// The precise view beside the report, its chart and export, and the
// progress indication of the runs.
#include <QChart>
#include <QBarCategoryAxis>
#include <QChartView>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QValueAxis>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "FormInFolder.h"
#include "HundredFigures.h"
#include "ShippedCandidates.h"
#include "benchmark/ShortRuns.h"
#include "benchmark/Timings.h"
#include "workbench/PreciseView.h"
#include "workbench/ReportPane.h"
#include "workbench/RunProgress.h"

using namespace ostravine;

// Drives the precise view twice: first filled by hand with made-up figures, then opened from the
// program's window over runs that were really timed. The window tests build their form with
// MakeForm, click its buttons and wait for each run to end before reading anything. Timings
// outlive a single test, so checks on them ask for rows that must be present, or for growth, and
// not for exact totals. The last tests watch the progress indication, by hand and through a real
// run. QObject has to stay the first base class, because moc demands it.
class PreciseViewTest : public QObject, public FormInFolder {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, and init and cleanup around every test,
    // cleanup also after a failed check.
    void initTestCase() { StartProgram(); }
    void init() { Enter(); }
    void cleanup() { Leave(); }

    // A hundred candidates: sorting by number either way, the filters, no
    // signed zero, the names' own table in step, the charts' fastest dozen
    // from the floor. (WindowSessionTest drives the same with the mouse.)
    void AHundredCandidatesSortFilterAndChart() {
        // No form and no timed run are needed here: the view shows whatever report it is filled
        // with, so the expected order and counts are fixed.
        PreciseView view;
        const PreciseReport report = hundredfigures::HundredCandidates();
        view.Fill(report);
        QTableWidget* table = view.Table;
        // Gives the text in the topmost row that the filters leave visible. With all rows hidden
        // it gives a null string, which equals none of the names expected below.
        const auto first = [table](int column) {
            for (int row = 0; row < table->rowCount(); ++row) {
                if (!table->isRowHidden(row)) return table->item(row, column)->text();
            }
            return QString();
        };
        // -1 means that no column has been chosen for sorting yet.
        QCOMPARE(view.SortColumn(), -1);
        QCOMPARE(first(2), QStringLiteral("Other00"));  // the figures' own order: Extended first
        view.SortBy(6, Qt::AscendingOrder);             // "to reference": -2.50 first, "reference" (0) among them
        QCOMPARE(first(2), QStringLiteral("MySub00"));
        view.SortBy(6, Qt::DescendingOrder);
        QCOMPARE(first(2), QStringLiteral("MySub99"));
        view.SortBy(2, Qt::AscendingOrder);  // by text
        QCOMPARE(first(2), QStringLiteral("MySub00"));
        // Filled again, the order chosen stays.
        view.Fill(report);
        QCOMPARE(view.SortColumn(), 2);
        QCOMPARE(first(2), QStringLiteral("MySub00"));

        // The filter ignores case: "sub9" finds MySub90 to MySub99. Those are ten names, so the 20
        // rows counted below mean two rows for each name.
        view.NameFilter->setText(QStringLiteral("sub9"));
        view.PrecisionFilter->setCurrentText(QStringLiteral("Double"));
        int shown = 0;
        for (int row = 0; row < table->rowCount(); ++row) {
            // The names stand in a table of their own, so a row hidden in only one of the two
            // would put names beside another candidate's figures.
            QCOMPARE(view.NameColumns->isRowHidden(row), table->isRowHidden(row));
            if (table->isRowHidden(row)) continue;
            ++shown;
            QVERIFY(table->item(row, 2)->text().startsWith(QStringLiteral("MySub9")));
        }
        QCOMPARE(shown, 20);
        QCOMPARE(view.RowCount->text(), QStringLiteral("20 of %1 rows").arg(report.Figures.size()));
        // The name filter is still set, and both filters must hold at once: no Single row has
        // "sub9" in its name, so nothing is left.
        view.PrecisionFilter->setCurrentText(QStringLiteral("Single"));
        QVERIFY(view.RowCount->text().startsWith(QStringLiteral("0 of")));

        // All rows are hidden by now, but their items still hold their texts, so this covers the
        // whole report.
        for (int row = 0; row < table->rowCount(); ++row) {
            for (int column = 0; column < PreciseView::ColumnTitles.size(); ++column) {
                QVERIFY2(!table->item(row, column)->text().contains(QStringLiteral("-0.00")),
                         qPrintable(table->item(row, column)->text()));
            }
        }
        // Both tables have the same columns, and each column shows in exactly one of them: those
        // below FrozenColumns in NameColumns, the rest in the main table.
        for (int column = 0; column < table->columnCount(); ++column) {
            QCOMPARE(table->isColumnHidden(column), column < PreciseView::FrozenColumns);
            QCOMPARE(view.NameColumns->isColumnHidden(column), column >= PreciseView::FrozenColumns);
        }
        for (std::size_t i = 0; i < PrecisionWords.size(); ++i) {
            QChart* chart = view.Charts[i]->chart();
            // These casts are unchecked. They hold as long as each chart's first vertical axis
            // carries the names and its first horizontal axis the values.
            auto* names = static_cast<QBarCategoryAxis*>(chart->axes(Qt::Vertical).front());
            auto* cycles = static_cast<QValueAxis*>(chart->axes(Qt::Horizontal).front());
            const bool many = PrecisionWords[i] == "Double";
            const int rows = PreciseView::ChartRows(view.Charts[i]);
            // How many bars fit depends on the chart's size, so the count is asked for, not fixed.
            // With room for 3 and 4 timed, 3 names show and the title says "the fastest 3 of 4";
            // with room for 4 or more, all 4 show and the title leaves that out.
            QVERIFY(rows >= 3 && rows <= PreciseView::ChartedCandidates);
            const int timed = many ? 100 : 4;
            QCOMPARE(names->count(), std::min(rows, timed));
            QCOMPARE(chart->title().contains(QStringLiteral("the fastest %1 of %2").arg(rows).arg(timed)),
                     rows < timed);
            QVERIFY(names->categories().contains(QString::fromLatin1(many ? "MySub00" : "Other00")));
            // The axis starts at 2.5 and not at zero, so bar lengths are not in proportion to the
            // values; the title has to tell the reader.
            QCOMPARE(cycles->min(), 2.5);
            QVERIFY2(chart->title().contains(QStringLiteral("from the floor at 2.50")), qPrintable(chart->title()));
        }
    }

    void TheSpeedButtonStandsNextToSaveAndPrint() {
        MakeForm();
        QToolButton* precise = form->PreciseViewSpeedButton;
        QVERIFY(precise != nullptr);
        QCOMPARE(precise->parentWidget(), form->Panel1);
        QCOMPARE(precise->y(), form->PrintReportSpeedButton->y());
        QCOMPARE(precise->x(), form->PrintReportSpeedButton->x() + 32);
        QVERIFY(!precise->icon().isNull());
        // QRect::right() is the last pixel inside the rectangle, so strictly greater means that
        // the two do not overlap.
        QVERIFY(form->Progress->geometry().left() > precise->geometry().right());
    }

    // Every candidate timed so far, each variant, with two decimals; the
    // report keeps its lines.
    void ShowsTheTimedCandidatesBesideTheReportAndExports() {
        MakeForm();
        // The index picks the candidate within its group: 2 here is RegtSubQMVIA32_2, and 1 in the
        // Single group below is RegtSubQMVIA32_1, the names looked for in the table later.
        form->DoubleFunctionSelectionRadioGroup->SetItemIndex(2);
        form->BenchmarkDoubleButton->click();
        QVERIFY(form->WaitForRunEnd());
        form->SingleFunctionSelectionRadioGroup->SetItemIndex(1);
        form->BenchmarkSingleButton->click();
        QVERIFY(form->WaitForRunEnd());
        // A copy of the report, one line for each of the two runs, taken before the view opens and
        // compared again once it has been filled.
        const QStringList report = [this] {
            QStringList lines;
            for (const std::string& line : form->ReportRichEdit->Lines()) lines << QString::fromStdString(line);
            return lines;
        }();
        QCOMPARE(report.size(), 2);

        // Opening the view starts a run as well, so its table may be read only after the wait.
        form->PreciseViewSpeedButton->click();
        QVERIFY(form->WaitForRunEnd());
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        PreciseView* view = form->PreciseViewWindow;
        QVERIFY(view != nullptr);
        QVERIFY(view->isVisible());
        QVERIFY(view->isWindow());
        // On the screen whole; beside the report when the screen has room for both.
        const QRect available = view->screen()->availableGeometry();
        QVERIFY2(available.contains(view->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                                           .arg(view->frameGeometry().x())
                                                                           .arg(view->frameGeometry().y())
                                                                           .arg(view->frameGeometry().width())
                                                                           .arg(view->frameGeometry().height())
                                                                           .arg(available.width())
                                                                           .arg(available.height())));
        // With the screen ending at 1919 and the form at 1000, 919 pixels are free: a view 800
        // wide must then start right of the form, while one 1000 wide may overlap it.
        if (available.right() - form->frameGeometry().right() > view->frameGeometry().width()) {
            QVERIFY(view->x() > form->frameGeometry().right());
        }

        QTableWidget* table = view->Table;
        QStringList rows;
        // Joined as precision, name, variant, which are columns 0, 2 and 1.
        for (int row = 0; row < table->rowCount(); ++row) {
            rows << table->item(row, 0)->text() + QLatin1Char('/') + table->item(row, 2)->text() + QLatin1Char('/') +
                        table->item(row, 1)->text();
        }
        // Over earlier tests the log may hold more; these two must be there, each variant.
        for (const char* expected : {"Double/RegtSubQMVIA32_2/plain", "Double/RegtSubQMVIA32_2/aligned",
                                     "Single/RegtSubQMVIA32_1/plain", "Single/RegtSubQMVIA32_1/aligned"}) {
            QVERIFY2(rows.contains(QString::fromLatin1(expected)), expected);
        }
        // Either decimal sign is accepted, so the checks do not depend on the locale.
        const QRegularExpression twoDecimals(QStringLiteral("^-?\\d+[.,]\\d\\d$"));
        const QRegularExpression withSpread(QStringLiteral("^-?\\d+[.,]\\d\\d ±\\d+[.,]\\d\\d$"));
        // A difference that rounds to nothing has no sign.
        const QRegularExpression againstFaster(
            QStringLiteral("^(fastest|([-+]\\d+[.,]\\d\\d|0[.,]00) \\[.*\\] against \\S+( resolved)?)$"));
        const QRegularExpression entry(QStringLiteral("^\\d+$"));
        // Times differ from run to run, so only the form of each text is checked, for example
        // "3.25 ±0.04" in columns 3 and 4.
        for (int row = 0; row < table->rowCount(); ++row) {
            QVERIFY2(withSpread.match(table->item(row, 3)->text()).hasMatch(), qPrintable(table->item(row, 3)->text()));
            QVERIFY2(withSpread.match(table->item(row, 4)->text()).hasMatch(), qPrintable(table->item(row, 4)->text()));
            QVERIFY2(againstFaster.match(table->item(row, 8)->text()).hasMatch(),
                     qPrintable(table->item(row, 8)->text()));
            for (int column : {9, 11}) {
                QVERIFY2(twoDecimals.match(table->item(row, column)->text()).hasMatch(),
                         qPrintable(table->item(row, column)->text()));
            }
            QCOMPARE(table->item(row, 10)->text(), QStringLiteral("copied"));
            // The digits are checked first because toInt gives 0 for text that is no number, and 0
            // would pass the limit below.
            QVERIFY(entry.match(table->item(row, 12)->text()).hasMatch());
            QVERIFY(table->item(row, 12)->text().toInt() < 64);
            QVERIFY(QStringList({QStringLiteral("yes"), QStringLiteral("no")}).contains(table->item(row, 13)->text()));
        }
        // The reference runs beside every candidate, and every column says what it is.
        QVERIFY(rows.contains(QStringLiteral("Double/RegtSubQMVPas1/plain")));
        for (int column = 0; column < table->columnCount(); ++column) {
            QVERIFY(!table->horizontalHeaderItem(column)->toolTip().isEmpty());
        }
        QVERIFY(view->Header->text().contains(QStringLiteral("GHz")));
        // A chart per precision, still: no animation.
        for (QChartView* chart : view->Charts) {
            QVERIFY(chart->chart() != nullptr);
            QCOMPARE(chart->chart()->animationOptions(), QChart::NoAnimation);
        }
        QVERIFY(!view->Charts[1]->chart()->series().isEmpty());  // Double was timed

        // The view never changes a report figure.
        QStringList after;
        for (const std::string& line : form->ReportRichEdit->Lines()) after << QString::fromStdString(line);
        QCOMPARE(after, report);

        QStringList offered;
        // Stands in for the file dialog and picks the name by the filter offered. It holds a
        // reference to the local list, so it must not be called after this test returns; the
        // cancelling chooser below replaces it.
        form->SetExportFileChooser([this, &offered](const QString& filter, const QString&) {
            offered << filter;
            return Path(filter.contains(QStringLiteral("json")) ? QStringLiteral("t.json") : QStringLiteral("t.csv"));
        });
        view->ExportJsonButton->click();
        view->ExportCsvButton->click();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QFile json(Path(QStringLiteral("t.json")));
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QByteArray text = json.readAll();
        QVERIFY(text.startsWith("{\n  \"context\": {"));
        QVERIFY(text.contains("\"name\": \"Double/RegtSubQMVIA32_2/aligned_median\""));
        QFile csv(Path(QStringLiteral("t.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The leading line break ties the match to the start of a line, and so requires at least
        // one line before it.
        QVERIFY(csv.readAll().contains("\nDouble,RegtSubQMVIA32_2,plain,"));

        // A cancelled choice writes nothing.
        form->SetExportFileChooser([](const QString&, const QString&) { return QString(); });
        // The file from the first export has to go, or its presence would look like a write after
        // the cancelled choice.
        QFile::remove(Path(QStringLiteral("t.json")));
        view->ExportJsonButton->click();
        QVERIFY(!QFile::exists(Path(QStringLiteral("t.json"))));

        // More runs: every series grows by another round of short runs.
        const int before = MostShortRuns(Timings());
        view->RefreshButton->click();
        QVERIFY(form->WaitForRunEnd());
        // Compared with the count taken before the click, since the series may already hold runs
        // from earlier tests.
        QCOMPARE(MostShortRuns(Timings()), before + ShortRunsWanted);
    }

    void ProgressNamesTheStepAtHandAndNestsRuns() {
        MakeForm();
        RunProgress* progress = form->Progress;
        progress->Begin("Bench Test", 4);
        progress->Step("Double RegtSubQMVPas1");
        QVERIFY(progress->Bar()->isVisible());
        QCOMPARE(progress->Bar()->maximum(), 4);
        // The value counts the step at hand as well, so it is 1 as soon as the first step is
        // named.
        QCOMPARE(progress->Bar()->value(), 1);
        progress->Begin("Benchmark All", 30);
        progress->Step("Extended RegtSubQMVPas1, round 1 of 3");
        // The text joins the names of all open runs from the outside in, while the bar follows the
        // innermost one alone.
        QCOMPARE(progress->Text()->text(),
                 QStringLiteral("Bench Test: Benchmark All: Extended RegtSubQMVPas1, round 1 of 3"));
        QCOMPARE(progress->Bar()->maximum(), 30);
        progress->End();
        // Ending the inner run brings back the outer one's 4 and 1: the inner step was not counted
        // in the outer run.
        QCOMPARE(progress->Bar()->maximum(), 4);
        QCOMPARE(progress->Bar()->value(), 1);
        progress->End();
        QVERIFY(!progress->Bar()->isVisible());
        QCOMPARE(progress->Text()->text(), QString());

        // A notice stays after the run, until the next one begins.
        progress->SetNotice(QStringLiteral("The machine was busy"));
        QCOMPARE(progress->Text()->text(), QStringLiteral("The machine was busy"));
        progress->Begin("Validate All", 10);
        // Begin clears the notice but shows no name yet; the text stays empty until a step is
        // named.
        QCOMPARE(progress->Text()->text(), QString());
        progress->End();
    }

    void ValidateAllLeavesNoProgressBehind() {
        MakeForm();
        form->ValidateAllButton->click();
        QVERIFY(form->WaitForRunEnd());
        // One report line for each shipped candidate.
        QCOMPARE(form->ReportRichEdit->Count(), static_cast<int>(shipped::AllCount));
        QVERIFY(!form->Progress->Bar()->isVisible());
    }
};

// Provides a main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PreciseViewTest)
#include "PreciseViewTest.moc"
