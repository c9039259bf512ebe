// Saving, printing and the switches that run nothing, through the window.
#include <cstdlib>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "FormInFolder.h"
#include "platform/ProgramFile.h"
#include "platform/Fpu.h"
#include "sysinfo/VelotrixCPUID.h"
#include "workbench/MainForm.h"
#include "workbench/ReportOutput.h"
#include "workbench/ReportPane.h"

using namespace ostravine;

namespace {

// A file that cannot be opened yields "<missing>" instead of an empty array, so comparing with
// QByteArray() tells an empty file from an absent one.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates what was there, and without the Text flag "\r\n" reaches the disk unchanged.
// A failing QVERIFY marks the test as failed but returns only from this helper, so the calling
// test runs on.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

// QObject has to stay the first base, because moc requires that under multiple inheritance.
class FilesAndBatchTest : public QObject, public FormInFolder {
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before the tests, then init and cleanup around each test and,
    // for data-driven ones, around each row.
    void initTestCase() { StartProgram(); }
    void init() { Enter(); }
    void cleanup() { Leave(); }

    void TheSaveDialogProposesTheResultsFileInTheProgramsFolder() {
        auto window = NewForm();
        window->ReportRichEdit->Add("RegtSubQMVPas1\tDouble\t0\t30\t30\t60");
        window->ReportRichEdit->Add("RegtSubQMVIA32_1\tDouble\t0\t31\t30\t61");
        QString proposedFolder, proposedName, filter;
        bool savesAndAsksFirst = false;
        const QString chosen = Path(QStringLiteral("typed without extension"));
        // The chooser takes the place of a user at the dialog: it records how the dialog was set
        // up and returns the path as if it had been typed. It captures locals by reference, so
        // they must outlive the click below.
        window->SetSaveFileChooser([&](QFileDialog& dialog) {
            proposedFolder = dialog.directory().absolutePath();
            proposedName = QFileInfo(dialog.selectedFiles().value(0)).fileName();
            filter = dialog.nameFilters().join(QLatin1Char(';'));
            savesAndAsksFirst =
                dialog.acceptMode() == QFileDialog::AcceptSave && !dialog.testOption(QFileDialog::DontConfirmOverwrite);
            return chosen;
        });
        window->SaveReportSpeedButton->click();
        QVERIFY(failures.isEmpty());
        QVERIFY(savesAndAsksFirst);
        // The current folder, where the result files are, and not the program's.
        QCOMPARE(proposedFolder, QDir::current().absolutePath());
        // If both folders were the same, the comparison above could not tell which one the dialog
        // had used.
        QVERIFY(proposedFolder != QFileInfo(QString::fromStdString(ProgramFilePath())).absolutePath());
        QCOMPARE(proposedName, QString::fromStdString(window->ResultsFileName));
        QCOMPARE(filter, QStringLiteral("Text files (*.txt *.TXT)"));
        // Each pane line ends in CRLF, the last one included. Finding the file under the typed
        // name also shows that no extension was appended.
        QCOMPARE(ReadAll(chosen), QByteArray("RegtSubQMVPas1\tDouble\t0\t30\t30\t60\r\n"
                                             "RegtSubQMVIA32_1\tDouble\t0\t31\t30\t61\r\n"));
        QCOMPARE(window->ReportRichEdit->Count(), 2);
    }

    void SavingAnEmptyPaneWritesAnEmptyFileAndCancellingWritesNothing() {
        auto window = NewForm();
        const QString emptyReport = Path(QStringLiteral("empty.txt"));
        // The old content makes the save prove that it truncates: the file must end up empty, not
        // merely exist.
        Write(emptyReport, "earlier content");
        window->SetSaveFileChooser([&](QFileDialog&) { return emptyReport; });
        window->SaveReportSpeedButton->click();
        QCOMPARE(ReadAll(emptyReport), QByteArray());

        window->ReportRichEdit->Add("a line");
        // An empty path stands for a cancelled dialog. The pane now holds a line, so a write to
        // the earlier path by mistake would show up as content.
        window->SetSaveFileChooser([](QFileDialog&) { return QString(); });
        window->SaveReportSpeedButton->click();
        QCOMPARE(ReadAll(emptyReport), QByteArray());
        // Listing the folder also catches a file written under some other name.
        QCOMPARE(QDir::current().entryList(QDir::Files), QStringList{"empty.txt"});
        QVERIFY(failures.isEmpty());
    }

    void ASaveThatCannotBeWrittenIsShownAndKeepsThePane() {
        auto window = NewForm();
        window->ReportRichEdit->Add("a line");
        // A folder that already bears the chosen name makes opening it for writing fail, without
        // relying on permissions.
        QVERIFY(QDir::current().mkdir(QStringLiteral("a folder")));
        window->SetSaveFileChooser([&](QFileDialog&) { return Path(QStringLiteral("a folder")); });
        window->SaveReportSpeedButton->click();
        // The count is checked first because QCOMPARE leaves the test on a mismatch, which keeps
        // failures[0] below from reading an empty list.
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains(QStringLiteral("a folder")), qPrintable(failures[0]));
        QCOMPARE(window->ReportRichEdit->Count(), 1);
        QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a folder"});
    }

    void PrintsOneJobOverAsManyPagesAsNeeded_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("severalPages");
        // An empty pane must still print one page, not zero.
        QTest::newRow("empty pane") << 0 << false;
        QTest::newRow("long report") << 400 << true;
    }

    void PrintsOneJobOverAsManyPagesAsNeeded() {
        QFETCH(int, lines);
        QFETCH(bool, severalPages);
        auto window = NewForm();
        for (int i = 0; i < lines; ++i) {
            window->ReportRichEdit->Add("RegtSubQMVPas1\tDouble\t0\t30\t30\t" + std::to_string(60 + i));
        }
        const QString pdf = Path(QStringLiteral("report.pdf"));
        // Printing to a PDF file needs no installed printer and leaves bytes that can be
        // inspected. Ownership of the printer passes to the caller of the factory.
        window->SetPrinterFactory([&] {
            auto printer = std::make_unique<QPrinter>();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return printer;
        });
        window->PrintReportSpeedButton->click();
        QVERIFY(failures.isEmpty());
        const QByteArray bytes = ReadAll(pdf);
        QVERIFY(bytes.startsWith("%PDF"));
        // The character after "Page" is part of each pattern so that the page tree's "/Type
        // /Pages" is not counted as a page.
        const qsizetype pages = bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
                                bytes.count("/Type /Page ") + bytes.count("/Type /Page/");
        QVERIFY2(severalPages ? pages > 1 : pages == 1, qPrintable(QString::number(pages)));
        // The job's name is the document title, which the PDF keeps in UTF-16.
        QByteArray title("\xFE\xFF");
        // After the byte order mark FE FF each character becomes a zero byte and itself, so 'A'
        // gives 00 41. This holds for plain ASCII names without parentheses or backslashes, which
        // a PDF string may escape.
        for (char c : QByteArray(ReportDocumentName)) {
            title.append('\0').append(c);
        }
        QVERIFY(bytes.contains("/Title (" + title + ")"));
        QCOMPARE(window->ReportRichEdit->Count(), lines);
    }

    void WithoutAPrinterTheUserIsToldAndNothingIsPrinted() {
        auto window = NewForm();
        // A null pointer from the factory stands for a system without a printer.
        window->SetPrinterFactory([] { return std::unique_ptr<QPrinter>(); });
        window->PrintReportSpeedButton->click();
        QCOMPARE(failures, QStringList{QString::fromLatin1(NoPrinterMessage)});
    }

    // Switches that start no run: "C" deletes the two result files, the
    // window stays open; anything else does nothing at all.
    void SwitchesWithoutARun_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("no arguments") << QStringList{} << false;
        QTest::newRow("/c") << QStringList{"/c"} << true;
        // The switch has to be found in upper case, with a dash and between other arguments.
        QTest::newRow("-C among others") << QStringList{"x", "-C", "-x"} << true;
        QTest::newRow("x") << QStringList{"x"} << false;
        QTest::newRow("-x") << QStringList{"-x"} << false;
        QTest::newRow("-bv --b b") << QStringList{"-bv", "--b", "b", "/"} << false;
    }

    void SwitchesWithoutARun() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, deleted);
        auto window = NewForm(arguments);
        const QString validation = QString::fromStdString(window->ValidationFileName);
        const QString benchmark = QString::fromStdString(window->BenchmarkFileName);
        const QString results = QString::fromStdString(window->ResultsFileName);
        // The files are created after the window already has its arguments, which works only
        // because the switches are acted on later, from the event loop.
        for (const QString& name : {validation, benchmark, results}) {
            Write(name, "earlier run\r\n");
        }
        QVERIFY(QFile::exists(validation));  // nothing happens before the event loop runs
        // This wait runs the event loop. Without it the rows expecting no deletion would pass
        // without testing anything.
        QTest::qWait(50);
        QCOMPARE(QFile::exists(validation), !deleted);
        QCOMPARE(QFile::exists(benchmark), !deleted);
        // The results file must survive in every row, even when "C" removes the other two.
        QCOMPARE(ReadAll(results), QByteArray("earlier run\r\n"));
        QVERIFY(ends.isEmpty());
        QVERIFY(failures.isEmpty());
        QVERIFY(window->isEnabled());
        QCOMPARE(window->ReportRichEdit->Count(), 0);
    }
};

QTEST_MAIN(FilesAndBatchTest)
#include "FilesAndBatchTest.moc"
