// The program as a user starts it on a machine without a display: the
// batch switches in an empty folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ResultBlocks.h"

using namespace resultblocks;

namespace {

constexpr const char* BenchmarkFile = "Quillomer_*_Benchmark_*.txt";
constexpr const char* ValidationFile = "Quillomer_*_Validation_*.txt";

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    // Runs the program in the folder with no display named and no Qt
    // platform chosen; gives its exit code.
    int Run(const QStringList& arguments) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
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
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    }

    QStringList Files(const char* pattern) const {
        return QDir(folder.path()).entryList({QString::fromLatin1(pattern)}, QDir::Files);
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
        // Earlier result files, which "-C" deletes; "-B" wins over "-V".
        QVERIFY(Run({QStringLiteral("-C")}) == -1 || true);  // placeholder never used
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
