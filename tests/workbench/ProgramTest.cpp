// The program as a user starts it on a machine without a display: the
// batch switches in an empty folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ResultBlocks.h"

using namespace resultblocks;

class ProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QByteArray standardError;  // of the last run

    // Runs the program in the folder with no display named, no Qt platform
    // chosen and, as in a session without a login, no run-time folder named;
    // gives its exit code.
    int Run(const QStringList& arguments) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
            environment.remove(QString::fromLatin1(name));
        }
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder.path());
        program.start(QStringLiteral(OSTRAVINE_PROGRAM), arguments);
        if (!program.waitForFinished(180000)) {
            program.kill();
            program.waitForFinished();
            return -1;
        }
        standardError = program.readAllStandardError();
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    }

    // Header lines, the ten benchmark lines in their groups, one empty line.
    static void ExpectOneBenchmarkBlock(const QStringList& block) {
        QCOMPARE(block.size(), 2 + 10 + 1);
        QVERIFY2(QRegularExpression(Header1Pattern("benchmark", "ostravine")).match(block[0]).hasMatch(),
                 qPrintable(block[0]));
        QVERIFY2(QRegularExpression(Header2Pattern).match(block[1]).hasMatch(), qPrintable(block[1]));
        std::vector<std::string> lines;
        QStringList precisions;
        for (int i = 2; i < 12; ++i) {
            lines.push_back(block[i].toStdString());
            precisions << Fields(lines.back())[1];
        }
        QVERIFY(GroupedAndSorted(lines));
        QCOMPARE(precisions.count(QStringLiteral("Extended")), 3);
        QCOMPARE(precisions.count(QStringLiteral("Double")), 4);
        QCOMPARE(precisions.count(QStringLiteral("Single")), 3);
        QCOMPARE(block[12], QString());
    }

private slots:
    void BenchmarksEveryCandidateHeadlessAndAppendsEachRun() {
        QVERIFY(folder.isValid());
        QCOMPARE(Run({QStringLiteral("-B")}), 0);
        QCOMPARE(standardError, QByteArray());  // a run that succeeds says nothing
        const QStringList created = QDir(folder.path()).entryList(QDir::Files);
        QCOMPARE(created.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^Quillomer_1\\.2\\.0_Benchmark_.+\\.txt$")).match(created[0]).hasMatch(),
                 qPrintable(created[0]));
        const QString benchmarkFile = folder.filePath(created[0]);
        const QByteArray first = ReadAll(benchmarkFile);
        ExpectOneBenchmarkBlock(CrLfLines(first));

        // "B" wins over "V"; a new process starts with an empty report.
        QString validationFile = benchmarkFile;
        validationFile.replace(QStringLiteral("_Benchmark_"), QStringLiteral("_Validation_"));
        {
            QFile file(validationFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("an earlier validation\r\n");
        }
        QCOMPARE(Run({QStringLiteral("-V"), QStringLiteral("-B")}), 0);
        const QByteArray both = ReadAll(benchmarkFile);
        QVERIFY(both.startsWith(first));
        ExpectOneBenchmarkBlock(CrLfLines(both.mid(first.size())));
        QCOMPARE(ReadAll(validationFile), QByteArray("an earlier validation\r\n"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 2);

        // "C" first deletes both files: the run's file then holds that run alone.
        QCOMPARE(Run({QStringLiteral("-B"), QStringLiteral("/c")}), 0);
        ExpectOneBenchmarkBlock(CrLfLines(ReadAll(benchmarkFile)));
        QVERIFY(!QFile::exists(validationFile));
    }

    // A window nobody could see is not opened; the user is told why.
    void WithoutADisplayOnlyTheRunsStart() {
        QVERIFY(folder.isValid());
        for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("-C")}}) {
            QCOMPARE(Run(arguments), 1);
        }
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
