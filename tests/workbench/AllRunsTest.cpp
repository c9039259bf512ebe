// "Validate All" and "Benchmark All" with their result files,
// and the batch mode's failure without a display.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyleHints>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "FormInFolder.h"
#include "TestKernels.h"
#include "ResultBlocks.h"
#include "ShippedCandidates.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"
#include "platform/ProgramFile.h"
#include "sysinfo/VelotrixCPUID.h"
#include "workbench/InfoEdit.h"
#include "workbench/MainForm.h"
#include "workbench/RadioGroup.h"
#include "workbench/ReportPane.h"
#include "workbench/RunProgress.h"

using namespace ostravine;

using namespace resultblocks;

class AllRunsTest : public QObject, public FormInFolder {
    Q_OBJECT

private slots:
    void initTestCase() { StartProgram(); }
    void init() { Enter(); }
    void cleanup() { Leave(); }

    // A priority that cannot be raised for any reason but privilege ends
    // the run before anything else: no benchmark, no file.
    void BenchmarkAllStopsAtAFailedPriorityRaise() {
        MakeForm();
        form->SetPriorityRaise([] { throw MessageError("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed"); });
        form->BenchmarkAllButton->click();
        QVERIFY(form->WaitForRunEnd());
        QCOMPARE(failures, QStringList{QStringLiteral("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed")});
        QCOMPARE(form->ReportRichEdit->Count(), 0);
        QCOMPARE(ShownCaption(form->BenchmarkAllButton->text()), QStringLiteral("Benchmark All"));
        QVERIFY(QDir::current().entryList(QDir::Files).isEmpty());
    }

    void ValidateAllAppendsToAnEarlierFileThenBenchmarkAllStartsANewOne() {
        MakeForm();
        const QString validationFile = QString::fromStdString(form->ValidationFileName);
        const QString benchmarkFile = QString::fromStdString(form->BenchmarkFileName);
        const QByteArray earlier("an earlier run\r\nwritten elsewhere\n");
        {
            QFile file(validationFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }

        form->ValidateAllButton->click();
        QVERIFY(form->WaitForRunEnd());
        QVERIFY(failures.isEmpty());
        QCOMPARE(ShownCaption(form->ValidateAllButton->text()), QStringLiteral("Validate All"));
        QCOMPARE(ShownCaption(form->ValidateSingleButton->text()), QStringLiteral("Validate Single"));
        ExpectLastItemsSelected();
        QCOMPARE(form->ValidationEdit->Background(), QColor(0, 128, 0));
        const QStringList all = AllCandidates();
        const int count = static_cast<int>(all.size());
        QCOMPARE(form->ReportRichEdit->Count(), count);
        for (int i = 0; i < count; ++i) {
            const QStringList fields = Fields(form->ReportRichEdit->Line(i));
            QCOMPARE(fields.size(), 4);
            QCOMPARE(fields[0] + ' ' + fields[1], all[i]);
            QCOMPARE(fields[3], QStringLiteral("Passed"));
        }
        const QByteArray validation = ReadAll(validationFile);
        QVERIFY(validation.startsWith(earlier));
        const QStringList block = CrLfLines(validation.mid(earlier.size()));
        QCOMPARE(block.size(), AllCandidatesBlock);
        QVERIFY2(QRegularExpression(Header1Pattern("validation")).match(block[0]).hasMatch(), qPrintable(block[0]));
        QVERIFY2(QRegularExpression(Header2Pattern).match(block[1]).hasMatch(), qPrintable(block[1]));
        for (int i = 0; i < count; ++i) {
            QCOMPARE(block[2 + i], QString::fromStdString(form->ReportRichEdit->Line(i)));
        }
        QCOMPARE(block.last(), QString());
        QCOMPARE(form->ResultFileLines.size(),
                 std::size_t(AllCandidatesBlock));  // the block alone: the file is not read
        QVERIFY(!QFile::exists(benchmarkFile));

        // The benchmark block holds the validation lines too, and no line fails.
        form->BenchmarkAllButton->click();
        QVERIFY(form->WaitForRunEnd());
        QVERIFY(failures.isEmpty());
        QCOMPARE(ShownCaption(form->BenchmarkAllButton->text()), QStringLiteral("Benchmark All"));
        QCOMPARE(ShownCaption(form->BenchmarkExtendedButton->text()), QStringLiteral("Benchmark Extended"));
        ExpectLastItemsSelected();
        const std::vector<std::string>& pane = form->ReportRichEdit->Lines();
        QCOMPARE(pane.size(), std::size_t(2 * count));
        int passed = 0, timed = 0;
        for (const std::string& line : pane) {
            const QStringList fields = Fields(line);
            QVERIFY2(!fields.contains(QStringLiteral("Failed")), line.c_str());
            passed += fields.size() == 4 && fields[3] == QLatin1String("Passed");
            timed += fields.size() == 6 && fields[5].toInt() == fields[3].toInt() + fields[4].toInt();
        }
        QCOMPARE(passed, count);
        QCOMPARE(timed, count);
        const QStringList benchmarkBlock = CrLfLines(ReadAll(benchmarkFile));
        QCOMPARE(benchmarkBlock.size(), 2 + 2 * count + 1);
        QVERIFY2(QRegularExpression(Header1Pattern("benchmark")).match(benchmarkBlock[0]).hasMatch(),
                 qPrintable(benchmarkBlock[0]));
        QVERIFY(QRegularExpression(Header2Pattern).match(benchmarkBlock[1]).hasMatch());
        for (int i = 0; i < 2 * count; ++i) {
            QCOMPARE(benchmarkBlock[2 + i], QString::fromStdString(pane[std::size_t(i)]));
        }
        QCOMPARE(benchmarkBlock.last(), QString());
        QVERIFY(ReadAll(validationFile).startsWith(validation));  // untouched by the benchmark
        QCOMPARE(ReadAll(validationFile).size(), validation.size());
    }

    // Without a display nobody can click a message box away: the message
    // goes to standard error and the program ends with exit code 1.
    void ABatchRunWithoutADisplayReportsItsFailureOnStandardError() {
        const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        const QString errors = Path(QStringLiteral("stderr.txt"));
        std::fflush(stderr);
        const int savedStderr = dup(fileno(stderr));
        QVERIFY(std::freopen(errors.toLocal8Bit().constData(), "w", stderr) != nullptr);

        MakeForm({QStringLiteral("-V")});
        const QString validationFile = QString::fromStdString(form->ValidationFileName);
        QVERIFY(QDir().mkdir(validationFile));
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 120000);
        // Named with its folder, the test's current one.
        const QByteArray prefix =
            "Cannot write \"" + QFileInfo(validationFile).canonicalFilePath().toUtf8() + "\": Is a directory";

        std::fflush(stderr);
        dup2(savedStderr, fileno(stderr));
        close(savedStderr);
        if (!display.isEmpty()) qputenv("DISPLAY", display);
        if (!wayland.isEmpty()) qputenv("WAYLAND_DISPLAY", wayland);

        QCOMPARE(ends, QList<int>{1});
        QVERIFY(failures.isEmpty());  // no message box
        const QByteArray message = ReadAll(errors);
        QVERIFY2(message.contains(prefix), message.constData());
        QCOMPARE(form->ReportRichEdit->Count(), 0);  // refused before any validation ran
        QVERIFY(QDir(validationFile).isEmpty());
    }

    // "Benchmark All" raises the priority of the run thread, never the
    // window's; cancelled inside its interleaved rounds it has no candidate
    // finished, so neither the report nor the file gets anything, and the
    // notice line says so. A double-click on the button is one start: its
    // second click is no cancel. A cancel shows at once that it was taken.
    void BenchmarkAllRaisesTheRunThreadAndACancelInItsRoundsAddsNothing() {
        MakeForm();
        std::atomic<bool> raisedOffTheWindowThread{false};
        std::atomic<int> raises{0};
        const std::thread::id windowThread = std::this_thread::get_id();
        form->SetPriorityRaise([&] {
            raisedOffTheWindowThread = std::this_thread::get_id() != windowThread;
            ++raises;
        });
        // The two clicks of a double-click, the second on "Cancel".
        QTest::mouseClick(form->BenchmarkAllButton, Qt::LeftButton);
        QCOMPARE(form->BenchmarkAllButton->text(), QStringLiteral("Cancel"));
        QTest::mouseClick(form->BenchmarkAllButton, Qt::LeftButton);
        QVERIFY(form->RunActive());
        QCOMPARE(form->BenchmarkAllButton->text(), QStringLiteral("Cancel"));
        QVERIFY(form->BenchmarkAllButton->isEnabled());
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QVERIFY(form->RunActive());
        form->BenchmarkAllButton->click();
        QCOMPARE(form->BenchmarkAllButton->text(), QStringLiteral("Cancelling\u2026"));
        QVERIFY(!form->BenchmarkAllButton->isEnabled());
        QVERIFY(form->WaitForRunEnd());
        QCOMPARE(raises.load(), 1);
        QVERIFY(raisedOffTheWindowThread);
        QVERIFY(failures.isEmpty());
        QCOMPARE(form->ReportRichEdit->Count(), 0);
        QCOMPARE(ShownCaption(form->BenchmarkAllButton->text()), QStringLiteral("Benchmark All"));
        QVERIFY(form->BenchmarkAllButton->isEnabled());
        QCOMPARE(form->Progress->Notice(), QStringLiteral("Cancelled: no candidate finished."));
        QVERIFY(QDir::current().entryList(QDir::Files).isEmpty());
        // "Clear" clears the notice with the report it spoke of.
        form->ClearButton->click();
        QVERIFY(form->Progress->Notice().isEmpty());
        QVERIFY(form->Progress->Text()->text().isEmpty());
    }

    // While "Benchmark All" times the candidates, each group shows the
    // candidate at hand, as "Validate All" does.
    void DuringBenchmarkAllTheGroupsFollowTheCandidateAtHand() {
        MakeForm();
        // Each time the progress line is painted: the candidate it names, and
        // whether that precision's group shows it selected.
        struct StepWatcher : QObject {
            TMainForm* form = nullptr;
            QStringList named, shown;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() != QEvent::Paint) return false;
                // A step reads "Benchmark All: <precision> <name>, round ...".
                const QString text = form->Progress->Text()->text();
                if (!text.startsWith(QStringLiteral("Benchmark All: "))) return false;
                const QString step = text.mid(15).section(QLatin1Char(','), 0, 0);
                const QString precision = step.section(QLatin1Char(' '), 0, 0);
                const QString candidate = step.section(QLatin1Char(' '), 1) + QLatin1Char(' ') + precision;
                named << candidate;
                for (RadioGroup* group :
                     {form->ExtendedFunctionSelectionRadioGroup, form->DoubleFunctionSelectionRadioGroup,
                      form->SingleFunctionSelectionRadioGroup}) {
                    const QString word = group->title().section(QLatin1Char(' '), 0, 0);
                    if (word == precision && group->SelectedText() + QLatin1Char(' ') + word == candidate)
                        shown << candidate;
                }
                return false;
            }
        } watcher;
        watcher.form = form.get();
        form->Progress->Text()->installEventFilter(&watcher);
        form->BenchmarkAllButton->click();
        QVERIFY(form->WaitForRunEnd());
        form->Progress->Text()->removeEventFilter(&watcher);
        QVERIFY(failures.isEmpty());
        watcher.named.removeDuplicates();
        watcher.shown.removeDuplicates();
        QCOMPARE(watcher.named, AllCandidates());
        QCOMPARE(watcher.shown, watcher.named);
        ExpectLastItemsSelected();
    }

    // Cancel stops "Validate All" before its next candidate; the report and
    // the block hold exactly the candidates that finished, in order.
    void CancelStopsValidateAllAtTheNextCandidateAndKeepsWhatFinished() {
        MakeForm();
        form->show();
        form->ValidateAllButton->click();
        QCOMPARE(form->ValidateAllButton->text(), QStringLiteral("Cancel"));
        QTRY_VERIFY_WITH_TIMEOUT(form->ReportRichEdit->Count() >= 1, 60000);
        form->ValidateAllButton->click();
        QVERIFY(form->WaitForRunEnd());
        QVERIFY(failures.isEmpty());
        QCOMPARE(ShownCaption(form->ValidateAllButton->text()), QStringLiteral("Validate All"));
        const int finished = form->ReportRichEdit->Count();
        QVERIFY2(finished >= 1 && finished < static_cast<int>(shipped::AllCount),
                 qPrintable(QString::number(finished)));
        const QStringList all = AllCandidates();
        for (int i = 0; i < finished; ++i) {
            const QStringList fields = Fields(form->ReportRichEdit->Line(i));
            QCOMPARE(fields[0] + ' ' + fields[1], all[i]);
            QCOMPARE(fields[3], QStringLiteral("Passed"));
        }
        const QStringList block = CrLfLines(ReadAll(QString::fromStdString(form->ValidationFileName)));
        QCOMPARE(block.size(), finished + 3);
        for (int i = 0; i < finished; ++i) {
            QCOMPARE(block[2 + i], QString::fromStdString(form->ReportRichEdit->Line(i)));
        }
        QVERIFY(block.last().isEmpty());
        // The notice line names the candidates that finished.
        const QString notice = form->Progress->Notice();
        QVERIFY2(notice.startsWith(QStringLiteral("Cancelled: ")), qPrintable(notice));
        for (int i = 0; i < finished; ++i) QVERIFY2(notice.contains(all[i]), qPrintable(notice));
        QVERIFY2(!notice.contains(all[finished]), qPrintable(notice));
    }

    // Closing the window during a run stops the run first, then closes.
    void ClosingDuringARunStopsItAndThenCloses() {
        MakeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->ValidateAllButton->click();
        QVERIFY(!form->close());  // not yet: the run ends first
        QVERIFY(form->RunActive());
        QVERIFY(form->WaitForRunEnd());
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(form->ReportRichEdit->Count() < static_cast<int>(shipped::AllCount));
    }

    // A batch run whose candidates all pass prints nothing on standard
    // output and ends with 0; the line a failure prints there is checked in
    // the run sequences' own tests, where a failing candidate can be put in.
    void ABatchRunOfPassingCandidatesPrintsNothingOnStandardOutput() {
        const QString output = Path(QStringLiteral("stdout.txt"));
        std::fflush(stdout);
        const int savedStdout = dup(fileno(stdout));
        QVERIFY(std::freopen(output.toLocal8Bit().constData(), "w", stdout) != nullptr);

        MakeForm({QStringLiteral("-V")});
        QTRY_VERIFY_WITH_TIMEOUT(!ends.isEmpty(), 120000);

        std::fflush(stdout);
        dup2(savedStdout, fileno(stdout));
        close(savedStdout);

        QCOMPARE(ends, QList<int>{0});
        QCOMPARE(ReadAll(output), QByteArray());
        QCOMPARE(form->ReportRichEdit->Count(), static_cast<int>(shipped::AllCount));
        for (int i = 0; i < form->ReportRichEdit->Count(); ++i) {
            QVERIFY(QString::fromStdString(form->ReportRichEdit->Line(i)).endsWith(QLatin1String("Passed")));
        }
    }
};

QTEST_MAIN(AllRunsTest)
#include "AllRunsTest.moc"
