// "Bench Test": its benchmarks, its block, and its caption on every way out.
#include <memory>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "FormInFolder.h"
#include "ResultBlocks.h"
#include "platform/Fpu.h"
#include "platform/ProgramFile.h"
#include "sysinfo/VelotrixCPUID.h"
#include "workbench/InfoEdit.h"
#include "workbench/MainForm.h"
#include "workbench/RadioGroup.h"
#include "workbench/ReportPane.h"

using namespace ostravine;

using namespace resultblocks;

class BenchTestTest : public QObject, public FormInFolder {
    Q_OBJECT

private slots:
    void initTestCase() { StartProgram(); }
    void init() { Enter(); }
    void cleanup() { Leave(); }

    // With the shipped lists 57 lines, and a block of the 13 present after its third step.
    void BenchTestLeavesItsLinesAndWritesThoseOfItsThirdStep() {
        MakeForm();
        form->BenchTestButton->click();
        QVERIFY(form->WaitForRunEnd());
        QVERIFY(failures.isEmpty());
        QCOMPARE(ShownCaption(form->BenchTestButton->text()), QStringLiteral("Bench Test"));
        QCOMPARE(ShownCaption(form->BenchmarkAllButton->text()), QStringLiteral("Benchmark All"));
        for (QPushButton* button :
             {form->BenchmarkExtendedButton, form->BenchmarkDoubleButton, form->BenchmarkSingleButton}) {
            QVERIFY(!button->text().startsWith(QStringLiteral("Running")));
        }
        ExpectLastItemsSelected();
        const std::vector<std::string>& pane = form->ReportRichEdit->Lines();
        QCOMPARE(pane.size(), shipped::BenchTestLines);
        QVERIFY(GroupedAndSorted(pane));
        int extended = 0, single = 0;
        for (const std::string& line : pane) {
            extended += Fields(line)[1] == QLatin1String("Extended");
            single += Fields(line)[1] == QLatin1String("Single");
        }
        QCOMPARE(extended, static_cast<int>(shipped::BenchTestLinesOf<ExtendedPrecision>()));
        QCOMPARE(single, static_cast<int>(shipped::BenchTestLinesOf<SinglePrecision>()));

        // The three single benchmarks and the "Benchmark All".
        const QStringList block = CrLfLines(ReadAll(QString::fromStdString(form->BenchmarkFileName)));
        QCOMPARE(block.size(), AllCandidatesBlock + 3);
        std::vector<std::string> written;
        for (int i = 2; i < block.size() - 1; ++i) {
            written.push_back(block[i].toStdString());
        }
        QVERIFY(GroupedAndSorted(written));
        QCOMPARE(block.last(), QString());
    }

    // The caption comes back even when the run ends in its file step.
    void BenchTestStopsAtAnUnwritableResultFileWithItsCaptionBack() {
        MakeForm();
        const QString benchmarkFile = QString::fromStdString(form->BenchmarkFileName);
        QVERIFY(QDir().mkdir(benchmarkFile));
        form->BenchTestButton->click();
        QVERIFY(form->WaitForRunEnd());
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains(benchmarkFile), qPrintable(failures[0]));
        QCOMPARE(ShownCaption(form->BenchTestButton->text()), QStringLiteral("Bench Test"));
        QCOMPARE(ShownCaption(form->BenchmarkAllButton->text()), QStringLiteral("Benchmark All"));
        // Benchmark All refused the name before its first benchmark, and the
        // rest of the test did not run.
        QCOMPARE(form->ReportRichEdit->Count(), 3);
        QVERIFY(QFileInfo(benchmarkFile).isDir());
        QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{benchmarkFile});
        QVERIFY(QDir(benchmarkFile).isEmpty());
    }
};

QTEST_MAIN(BenchTestTest)
#include "BenchTestTest.moc"
