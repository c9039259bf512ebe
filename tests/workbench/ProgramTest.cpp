// The program as a user starts it on a machine without a display: the
// batch switches in an empty folder.
#include <fcntl.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "ResultBlocks.h"

using namespace resultblocks;

// The 32-bit program is named apart, in its file and its result files, so
// that its blocks are never taken for those of the x86-64 one.
constexpr bool I386 = sizeof(void*) == 4;
constexpr const char* ProgramName = I386 ? "ostravine-i386" : "ostravine";

template <class P>
int CountOf() {
    return static_cast<int>(P::Candidates.size());
}

class ProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    QTemporaryDir home;
    QString errors;  // what the last run wrote to standard error

    // Runs the program in the folder with no display named (or the one
    // given), no Qt platform chosen, in a home of its own and, as in a
    // session without a login, no run-time folder named; gives its exit code.
    // settings ("NAME=value") are added to the environment.
    int Run(const QStringList& arguments, const QString& display = QString(), const QStringList& settings = {}) {
        return RunIn(folder.path(), arguments, display, settings);
    }
    int RunIn(const QString& workingFolder, const QStringList& arguments, const QString& display = QString(),
              const QStringList& settings = {}) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            environment.remove(QString::fromLatin1(name));
        }
        if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("HOME"), home.path());
        for (const QString& setting : settings) {
            environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        }
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(workingFolder);
        program.start(QStringLiteral(OSTRAVINE_PROGRAM), arguments);
        if (!program.waitForFinished(180000)) {
            program.kill();
            program.waitForFinished();
            return -1;
        }
        errors = QString::fromLocal8Bit(program.readAllStandardError());
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    }

    // A file of the run's folder as the program's messages name it: with the
    // folder, as the system gives the program its current folder.
    QString Named(const QString& name) const { return QDir(folder.path()).canonicalPath() + QLatin1Char('/') + name; }

    // What the last run wrote to standard error apart from the notice that a
    // loaded machine took processor time from the timed runs: that notice is
    // the program telling the truth about a busy test machine, not a fault.
    QString ErrorsBesideBusyNotice() const {
        QStringList kept;
        for (const QString& line : errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The batch run names itself first, as every line it writes there.
            if (!line.startsWith(QString::fromLatin1(ProgramName) + QStringLiteral(": The machine was busy: "))) {
                kept << line;
            }
        }
        return kept.join(QLatin1Char('\n'));
    }

    // Header lines, a benchmark line for every candidate in their groups, one empty line.
    static void ExpectOneBenchmarkBlock(const QStringList& block) {
        QCOMPARE(block.size(), AllCandidatesBlock);
        QVERIFY2(QRegularExpression(Header1Pattern("benchmark", ProgramName)).match(block[0]).hasMatch(),
                 qPrintable(block[0]));
        QVERIFY2(QRegularExpression(Header2Pattern).match(block[1]).hasMatch(), qPrintable(block[1]));
        std::vector<std::string> lines;
        QStringList precisions;
        for (int i = 2; i < block.size() - 1; ++i) {
            lines.push_back(block[i].toStdString());
            precisions << Fields(lines.back())[1];
        }
        QVERIFY(GroupedAndSorted(lines));
        QCOMPARE(precisions.count(QStringLiteral("Extended")), CountOf<ostravine::ExtendedPrecision>());
        QCOMPARE(precisions.count(QStringLiteral("Double")), CountOf<ostravine::DoublePrecision>());
        QCOMPARE(precisions.count(QStringLiteral("Single")), CountOf<ostravine::SinglePrecision>());
        QCOMPARE(block.last(), QString());
    }

private slots:
    void BenchmarksEveryCandidateHeadlessAndAppendsEachRun() {
        QVERIFY(folder.isValid());
        QCOMPARE(Run({QStringLiteral("-B")}), 0);
        QCOMPARE(ErrorsBesideBusyNotice(), QString());  // a run that succeeds says nothing
        const QStringList created = QDir(folder.path()).entryList(QDir::Files);
        QCOMPARE(created.size(), 1);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Quillomer_1\\.2\\.0_Benchmark_.+\\.txt$")).match(created[0]).hasMatch(),
            qPrintable(created[0]));
        QCOMPARE(created[0].endsWith(QStringLiteral("_i386.txt")), I386);
        QCOMPARE(QFileInfo(QStringLiteral(OSTRAVINE_PROGRAM)).fileName(), QString::fromLatin1(ProgramName));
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

    // A window nobody could see is not opened; the user is told why. The
    // value of one of Qt's own options is no switch.
    void WithoutADisplayOnlyTheRunsStart() {
        QVERIFY(folder.isValid());
        const QStringList before = QDir(folder.path()).entryList(QDir::Files);
        for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("-C")},
                                             QStringList{QStringLiteral("-style"), QStringLiteral("-B")},
                                             QStringList{QStringLiteral("-qwindowtitle"), QStringLiteral("-B")},
                                             QStringList{QStringLiteral("-session"), QStringLiteral("-B")}}) {
            QCOMPARE(Run(arguments), 1);
            QVERIFY2(errors.contains(QStringLiteral("no display to open the window on")), qPrintable(errors));
        }
        // Nor when the display named cannot be reached.
        QCOMPARE(Run({}, QStringLiteral(":99")), 1);
        QVERIFY2(errors.contains(QStringLiteral("cannot be reached")), qPrintable(errors));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), before);
    }

    // A display that cannot be reached leaves the run to the headless platform.
    void ABatchRunBesideAnUnreachableDisplayStillWritesItsBlock() {
        const QStringList created = QDir(folder.path()).entryList(QDir::Files);
        QCOMPARE(created.size(), 1);
        const QString benchmarkFile = folder.filePath(created[0]);
        const QByteArray before = ReadAll(benchmarkFile);
        QCOMPARE(Run({QStringLiteral("-B")}, QStringLiteral(":99")), 0);
        QCOMPARE(ErrorsBesideBusyNotice(), QString());
        const QByteArray after = ReadAll(benchmarkFile);
        QVERIFY(after.startsWith(before));
        ExpectOneBenchmarkBlock(CrLfLines(after.mid(before.size())));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), created);
    }

    // A lock that another process holds on the result file: the run says
    // on standard error which file waits and who holds it, and appends its
    // block once the lock is free.
    void AHeldLockIsSaidAndTheBlockFollowsWhenItIsFree() {
        QVERIFY(folder.isValid());
        const QStringList created = QDir(folder.path()).entryList({QStringLiteral("*_Benchmark_*.txt")}, QDir::Files);
        QCOMPARE(created.size(), 1);
        const QString benchmarkFile = folder.filePath(created[0]);
        const QByteArray before = ReadAll(benchmarkFile);
        const int held = ::open(QFile::encodeName(benchmarkFile).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
            environment.remove(QString::fromLatin1(variable));
        }
        environment.insert(QStringLiteral("HOME"), home.path());
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(folder.path());
        run.start(QStringLiteral(OSTRAVINE_PROGRAM), {QStringLiteral("-B")});
        QString said;
        const QString waiting = QStringLiteral("%1: Waiting for \"%2\": its lock is held by process %3 (")
                                    .arg(QString::fromLatin1(ProgramName), Named(created[0]))
                                    .arg(QCoreApplication::applicationPid());
        while (!said.contains(waiting) && run.state() != QProcess::NotRunning) {
            run.waitForReadyRead(1000);
            said += QString::fromLocal8Bit(run.readAllStandardError());
        }
        QVERIFY2(said.contains(waiting), qPrintable(said));
        QCOMPARE(ReadAll(benchmarkFile), before);
        ::close(held);
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitCode(), 0);
        const QByteArray after = ReadAll(benchmarkFile);
        QVERIFY(after.startsWith(before));
        ExpectOneBenchmarkBlock(CrLfLines(after.mid(before.size())));
    }

    // A file-size limit a hundred bytes past the file's end, inside the
    // block: the program is not ended by the limit's signal, cuts the file
    // back to the byte and says why, with exit 1.
    void AFileSizeLimitInsideTheBlockLeavesTheFileAsItWas() {
        QVERIFY(folder.isValid());
        const QStringList created = QDir(folder.path()).entryList({QStringLiteral("*_Benchmark_*.txt")}, QDir::Files);
        QCOMPARE(created.size(), 1);
        const QString benchmarkFile = folder.filePath(created[0]);
        const QByteArray before = ReadAll(benchmarkFile);
        constexpr int LimitBlocks = 64;  // of 1024 bytes, as the shell counts them
        {
            QFile file(benchmarkFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray filled = before.left(LimitBlocks * 1024 - 100);
            filled += QByteArray(LimitBlocks * 1024 - 100 - filled.size() - 2, 'x') + "\r\n";
            file.write(filled);
        }
        const QByteArray filled = ReadAll(benchmarkFile);
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
            environment.remove(QString::fromLatin1(variable));
        }
        environment.insert(QStringLiteral("HOME"), home.path());
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(folder.path());
        run.start(
            QStringLiteral("/bin/bash"),
            {QStringLiteral("-c"),
             QStringLiteral("ulimit -f %1; exec '%2' -B").arg(LimitBlocks).arg(QStringLiteral(OSTRAVINE_PROGRAM))});
        QVERIFY(run.waitForFinished(180000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(run.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Cannot write \"%1\": File too large").arg(Named(created[0]))),
                 qPrintable(said));
        QCOMPARE(ReadAll(benchmarkFile), filled);
        QFile file(benchmarkFile);  // the earlier runs' blocks again, for the tests after
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }

    // A result-file name that is no regular file ends the run before it
    // starts, with a message, and leaves what the name points at alone.
    void AResultFileNameThatIsNoFileIsRefusedAtOnce() {
        QVERIFY(folder.isValid());
        const QStringList created = QDir(folder.path()).entryList(QDir::Files);
        QVERIFY(!created.isEmpty());
        const QString name = folder.filePath(created[0]);
        struct Odd {
            const char* kind;
            std::function<bool()> make;
            std::function<bool()> unchanged;
        };
        const auto isCharacterDevice = [](const char* path) {
            struct stat info {};
            return ::stat(path, &info) == 0 && S_ISCHR(info.st_mode);
        };
        const Odd odds[] = {
            // clang-format off
            {"FIFO", [&] { return ::mkfifo(QFile::encodeName(name).constData(), 0600) == 0; },
             [&] { return QFileInfo(name).exists() && !QFileInfo(name).isFile() && !QFileInfo(name).isDir(); }},
            {"folder", [&] { return QDir().mkdir(name); }, [&] { return QDir(name).isEmpty(); }},
            {"link to /dev/zero", [&] { return QFile::link(QStringLiteral("/dev/zero"), name); },
             [&] { return QFileInfo(name).isSymLink() && isCharacterDevice("/dev/zero"); }},
            {"link to /dev/null", [&] { return QFile::link(QStringLiteral("/dev/null"), name); },
             [&] { return QFileInfo(name).isSymLink() && isCharacterDevice("/dev/null"); }},
            {"link to itself", [&] { return QFile::link(name, name); },
             [&] { return QFileInfo(name).isSymLink(); }},
            {"link into a missing folder", [&] { return QFile::link(folder.filePath(QStringLiteral("absent/x.txt")), name); },
             [&] { return QFileInfo(name).isSymLink() && !QDir(folder.filePath(QStringLiteral("absent"))).exists(); }},
            // clang-format on
        };
        for (const Odd& odd : odds) {
            QFile::remove(name);
            QDir().rmdir(name);
            QVERIFY2(odd.make(), odd.kind);
            QCOMPARE(Run({QStringLiteral("-B")}), 1);
            QVERIFY2(errors.contains(QStringLiteral("Cannot write \"%1\"").arg(Named(created[0]))), qPrintable(errors));
            QVERIFY2(odd.unchanged(), odd.kind);
        }
        QFile::remove(name);
        QDir().rmdir(name);
    }

    // The README's loop in a batch run, in both programs alike: a candidate
    // file beside the result files is validated with the shipped candidates;
    // a file that fails ends the run before it starts, with the file named.
    void ACandidateFileJoinsTheRunAndABadOneEndsItBeforeItStarts() {
        QVERIFY(folder.isValid());
        QDir work(folder.path());
        QVERIFY(work.mkdir(QStringLiteral("loop")));
        const QString loop = work.filePath(QStringLiteral("loop"));
        const auto write = [&loop](const char* name, const char* text) {
            QFile file(loop + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write("mine.S",
              "#include <ostravine/Candidate.h>\n    .intel_syntax noprefix\n"
              "KERNEL_ENTRY(Mine_Double)\n"
              "    fld QWORD PTR [ARG_X]\n    fsub QWORD PTR [ARG_Y]\n    fstp QWORD PTR [ARG_Z]\n"
              "    fld QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]\n"
              "    fsub QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]\n"
              "    fstp QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]\n    ret\nKERNEL_END(Mine_Double)\n");
        write("typo.S",
              "#include <ostravine/Candidate.h>\n    .intel_syntax noprefix\n"
              "KERNEL_ENTRY(Typo_Double)\n    flf QWORD PTR [ARG_X]\n    ret\nKERNEL_END(Typo_Double)\n");
        struct Bad {
            const char* file;
            QString tells;
        } const bads[] = {
            // clang-format off
            {"typo.S", QStringLiteral("Candidate file \"typo.S\" does not assemble:\n"
                                      "typo.S: Assembler messages:\ntypo.S:4: Error: ")},
            {"absent.S", QStringLiteral("Candidate file \"absent.S\" does not exist")},
            // clang-format on
        };
        for (const Bad& bad : bads) {
            QCOMPARE(RunIn(loop, {QStringLiteral("-V"), QStringLiteral("--candidates=mine.S"),
                                  QStringLiteral("--candidates=") + QLatin1String(bad.file)}),
                     1);
            QVERIFY2(errors.startsWith(QString::fromLatin1(ProgramName) + QStringLiteral(": ") + bad.tells),
                     qPrintable(errors));
            QCOMPARE(QDir(loop).entryList(QDir::Files).size(), 2);  // no result file
        }
        QCOMPARE(RunIn(loop, {QStringLiteral("-V"), QStringLiteral("--candidates=mine.S")}), 0);
        QCOMPARE(ErrorsBesideBusyNotice(), QString());
        const QStringList results = QDir(loop).entryList({QStringLiteral("*_Validation_*.txt")}, QDir::Files);
        QCOMPARE(results.size(), 1);
        const QStringList block = CrLfLines(ReadAll(loop + QLatin1Char('/') + results[0]));
        QCOMPARE(block.size(), AllCandidatesBlock + 1);
        QCOMPARE(block.filter(QRegularExpression(QStringLiteral("^Mine\tDouble\t[0-9A-F]\tPassed$"))).size(), 1);
        // After the shipped Double candidates, before the Single ones.
        QVERIFY(block.indexOf(QRegularExpression(QStringLiteral("Mine\t.*"))) + 1 ==
                block.indexOf(QRegularExpression(QStringLiteral("RegtSubQMVPas1\tSingle\t.*"))));
        QVERIFY(QDir(loop).removeRecursively());
    }

    // A candidate that never returns and one that breaks the calling
    // convention cost their own verdicts only: both batch runs finish, in
    // bounded time, and write their files with a Failed line for each.
    void CandidatesThatNeverReturnOrBreakTheConventionLetBothRunsFinish() {
        QVERIFY(folder.isValid());
        QDir work(folder.path());
        QVERIFY(work.mkdir(QStringLiteral("wild")));
        const QString wild = work.filePath(QStringLiteral("wild"));
        {
            QFile file(wild + QStringLiteral("/wild.S"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                "#include <ostravine/Candidate.h>\n    .intel_syntax noprefix\n"
                "KERNEL_ENTRY(Spins_Double)\n1:  jmp 1b\nKERNEL_END(Spins_Double)\n"
                "KERNEL_ENTRY(SetsDirection_Double)\n    std\n    ret\nKERNEL_END(SetsDirection_Double)\n");
        }
        for (const char* run : {"-V", "-B"}) {
            QCOMPARE(RunIn(wild, {QLatin1String(run), QStringLiteral("--candidates=wild.S")}), 0);
            const bool validation = QLatin1String(run) == QLatin1String("-V");
            const QStringList results = QDir(wild).entryList(
                {validation ? QStringLiteral("*_Validation_*.txt") : QStringLiteral("*_Benchmark_*.txt")}, QDir::Files);
            QCOMPARE(results.size(), 1);
            const QStringList block = CrLfLines(ReadAll(wild + QLatin1Char('/') + results[0]));
            for (const char* name : {"Spins", "SetsDirection"}) {
                const QString failed = validation ? QStringLiteral("^%1\tDouble\t[0-9A-F]\tFailed$")
                                                  : QStringLiteral("^%1\tDouble\t[0-9A-F]\tFailed\t9999\t9999$");
                QCOMPARE(block.filter(QRegularExpression(failed.arg(QLatin1String(name)))).size(), 1);
            }
            // Every shipped candidate still has its verdict or its times.
            QCOMPARE(block.filter(QRegularExpression(QStringLiteral("^RectSub_WAZ_IA32\tSingle\t"))).size(), 1);
        }
        QVERIFY(QDir(wild).removeRecursively());
    }

    // Standard output that fails (a full device, a closed descriptor, a
    // reader gone) costs no block: the run appends it, says what failed on
    // standard error and exits 1. The three runs go at once, each in a
    // folder of its own with a candidate that fails, so that a line goes out.
    void AFailedStandardOutputKeepsTheBlockAndEndsWithExit1() {
        QVERIFY(folder.isValid());
        struct Broken {
            const char* name;
            const char* redirection;
            const char* reason;
        } const cases[] = {
            {"full", ">/dev/full", "No space left on device"},
            {"closed", ">&-", "Bad file descriptor"},
            {"gone", "| true", "Broken pipe"},
        };
        QDir work(folder.path());
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const Broken& broken : cases) {
            const QString place = work.filePath(QLatin1String("output-") + QLatin1String(broken.name));
            QVERIFY(QDir().mkpath(place));
            QFile file(place + QStringLiteral("/swapped.S"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                "#include <ostravine/Candidate.h>\n    .intel_syntax noprefix\n"
                "KERNEL_ENTRY(Swapped_Double)\n"
                "    fld QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]\n    fsub QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]\n"
                "    fstp QWORD PTR [ARG_Z]\n    fld QWORD PTR [ARG_X]\n    fsub QWORD PTR [ARG_Y]\n"
                "    fstp QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]\n    ret\nKERNEL_END(Swapped_Double)\n");
            file.close();
            auto run = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
                environment.remove(QString::fromLatin1(variable));
            }
            environment.insert(QStringLiteral("HOME"), home.path());
            run->setProcessEnvironment(environment);
            run->setWorkingDirectory(place);
            // The exit code of the program, not of the pipe's reader.
            run->start(
                QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"), QStringLiteral("set -o pipefail; '%1' -V --candidates=swapped.S %2")
                                           .arg(QStringLiteral(OSTRAVINE_PROGRAM), QLatin1String(broken.redirection))});
            runs.push_back(std::move(run));
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Broken& broken = cases[i];
            QVERIFY2(runs[i]->waitForFinished(180000), broken.name);
            QCOMPARE(runs[i]->exitStatus(), QProcess::NormalExit);
            QCOMPARE(runs[i]->exitCode(), 1);
            const QString said = QString::fromLocal8Bit(runs[i]->readAllStandardError());
            QVERIFY2(said.contains(QString::fromLatin1(ProgramName) +
                                   QStringLiteral(": Cannot write standard output: ") + QLatin1String(broken.reason)),
                     qPrintable(said));
            const QString place = work.filePath(QLatin1String("output-") + QLatin1String(broken.name));
            const QStringList results = QDir(place).entryList({QStringLiteral("*_Validation_*.txt")}, QDir::Files);
            QCOMPARE(results.size(), 1);
            const QStringList block = CrLfLines(ReadAll(place + QLatin1Char('/') + results[0]));
            QCOMPARE(block.size(), AllCandidatesBlock + 1);
            QCOMPARE(block.filter(QRegularExpression(QStringLiteral("^Swapped\tDouble\t[0-9A-F]\tFailed$"))).size(), 1);
            QVERIFY(QDir(place).removeRecursively());
        }
    }

    // A platform that Qt has no plugin for, in its variable or its option,
    // is said and ends the program with 1, before any run.
    void AnUnknownPlatformIsSaidAndEndsWithOne() {
        const QStringList before = QDir(folder.path()).entryList(QDir::Files);
        const QStringList bogus{QStringLiteral("QT_QPA_PLATFORM=bogus")};
        const struct {
            QStringList arguments;
            QStringList settings;
        } cases[] = {
            {{}, bogus},
            {{QStringLiteral("-B")}, bogus},
            {{QStringLiteral("-platform"), QStringLiteral("bogus")}, {}},
            {{QStringLiteral("-platform"), QStringLiteral("bogus"), QStringLiteral("-V")}, {}},
        };
        for (const auto& one : cases) {
            QCOMPARE(Run(one.arguments, QString(), one.settings), 1);
            QVERIFY2(errors.contains(QString::fromLatin1(ProgramName) + QStringLiteral(": ")) &&
                         errors.contains(QStringLiteral("platform plugin")),
                     qPrintable(errors));
        }
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), before);
    }

    // A temporary or run-time folder that does not exist never makes Qt
    // create one of its own at the root of the file system (where root may).
    void MissingTemporaryAndRunTimeFoldersMakeNothingAtTheRoot() {
        const QString missing = QStringLiteral("/ostravine-missing-%1").arg(QCoreApplication::applicationPid());
        const passwd* user = getpwuid(geteuid());
        QVERIFY(user != nullptr);
        const QString fallback = QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name);
        if (QFileInfo::exists(fallback)) QSKIP("the root already holds the folder that would show the fault");
        for (const QString& variable : {QStringLiteral("TMPDIR"), QStringLiteral("XDG_RUNTIME_DIR")}) {
            for (const QString& display : {QString(), QStringLiteral(":99")}) {
                QCOMPARE(Run({}, display, {variable + QLatin1Char('=') + missing}), 1);
                QVERIFY2(errors.contains(QStringLiteral("no display to open the window on")), qPrintable(errors));
                QVERIFY2(!QFileInfo::exists(missing), qPrintable(variable));
                QVERIFY2(!QFileInfo::exists(fallback), qPrintable(variable));
            }
        }
    }

    // The program keeps no settings: nothing appears in its home.
    void NothingIsWrittenOutsideTheResultFiles() {
        QVERIFY(home.isValid());
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
