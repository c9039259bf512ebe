// The program entry: x87 unit, processor identification, then the window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>
#include <QLoggingCategory>
#include <QTimer>

#include "kernels/CandidateFiles.h"
#include "platform/Fpu.h"
#include "platform/ProgramFile.h"
#include "platform/RuntimeDirectory.h"
#include "platform/StandardStreams.h"
#include "sysinfo/ProgramHelp.h"
#include "sysinfo/VelotrixCPUID.h"
#include "runs/BatchMode.h"
#include "runs/CandidateSwitches.h"
#include "runs/HeadlessBatch.h"
#include "workbench/CandidateLoading.h"
#include "workbench/MainForm.h"

namespace {

// Qt's platform, unless the user chose one: the display's own when a
// display is named, and the headless one when it is not, or when the named
// one cannot be reached (Qt would otherwise abort a batch run there). Gives
// whether the choice was ours.
bool ChoosePlatform() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return false;
    }
    // Only the platforms a display is named for, so that no other is tried.
    QByteArrayList platforms;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) platforms << "xcb";
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        if (qgetenv("XDG_SESSION_TYPE") == "wayland") {
            platforms.prepend("wayland");
        } else {
            platforms << "wayland";
        }
    }
    platforms << "offscreen";
    qputenv("QT_QPA_PLATFORM", platforms.join(';'));
    return true;
}

// The arguments that Qt has left, so that the value of one of its options
// ("-style -B") is never taken for a switch.
std::vector<std::string> RemainingArguments() {
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments().mid(1)) {
        arguments.push_back(argument.toStdString());
    }
    return arguments;
}

// Qt ends the program with an abort on what it cannot go on from (a
// platform that does not exist, a thread it could not start): the user
// gets its text and exit 1 instead.
QtMessageHandler PreviousMessageHandler = nullptr;

void EndOnFatalMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (PreviousMessageHandler != nullptr) {
            PreviousMessageHandler(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        }
        return;
    }
    std::fprintf(stderr, "%s: %s\n", ostravine::ProgramFileName().c_str(),
                 message.simplified().toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    ostravine::PrepareStandardStreams();
    // Before Qt, so that both answer alike with a display, without one, or
    // with one that cannot be reached.
    if (const int answered = ostravine::AnswerInformationRequest(argc, argv, true); answered >= 0) return answered;
    ostravine::EndWithMessageOnTermination(argc > 0 ? argv[0] : "ostravine");  // until the name is known
    ostravine::InitialiseFpuAtStartup();
    ostravine::InitialiseProcessorIdentification();
    const std::string program = ostravine::ProgramFileName();
    ostravine::EndWithMessageOnTermination(program.c_str());

    const bool platformOurs = ChoosePlatform();
    ostravine::ProvideRuntimeDirectory();  // else every start warns of its absence
    // A display that cannot be reached is said below in our own words, or,
    // for a batch run, is no fault at all.
    if (platformOurs && ostravine::HasDisplay()) {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.xcb=false\nqt.qpa.plugin=false"));
    }
    PreviousMessageHandler = qInstallMessageHandler(EndOnFatalMessage);
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ostravine/ostravine.svg")));
    QLoggingCategory::setFilterRules(QString());
    // A write to standard output or error that failed makes any end a failure.
    const auto finish = [](int code) {
        return ostravine::StandardStreamsHeld(QCoreApplication::applicationName().toStdString()) ? code : 1;
    };

    // Without a display the runs of the batch switches still work, on Qt's
    // offscreen platform; a window for the user would be one nobody sees.
    const std::vector<std::string> arguments = RemainingArguments();
    const ostravine::BatchSwitches switches = ostravine::ParseBatchSwitches(arguments);
    if (platformOurs && QGuiApplication::platformName() == QLatin1String("offscreen") && !switches.benchmark &&
        !switches.validate) {
        std::fprintf(stderr, "ostravine: no display to open the window on (%s); -B and -V run without one.\n",
                     ostravine::HasDisplay() ? "the one named by DISPLAY or WAYLAND_DISPLAY cannot be reached"
                                             : "DISPLAY and WAYLAND_DISPLAY are unset");
        return finish(1);
    }
    // Offscreen (the display named cannot be reached, or so chosen): the
    // run goes on without a window.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") && (switches.benchmark || switches.validate)) {
        return ostravine::RunHeadlessBatch(program, arguments);
    }

    // Before the window exists, whose groups list the candidates. A batch
    // run with a file that failed runs nothing; the window opens without
    // that file's candidates and says why. Without files named, a window
    // for the user loads those of the last session; a batch run, only those
    // its command line names.
    const bool batch = switches.benchmark || switches.validate;
    auto settings = std::make_unique<QSettings>(QStringLiteral("Ostravine"), QStringLiteral("ostravine"));
    std::vector<std::string> files = ostravine::ParseCandidateFiles(arguments);
    const bool remembered = files.empty() && !batch;
    if (remembered) {
        for (const QString& file : settings->value(QStringLiteral("Candidates/Files")).toStringList()) {
            files.push_back(file.toStdString());
        }
    }
    const std::vector<ostravine::CandidateFileOutcome> outcomes = ostravine::LoadCandidateFilesCounting(files);
    std::vector<std::string> failures = ostravine::Refusals(outcomes);
    if (const std::string mistake = ostravine::ValueSwitchMistake(arguments); !mistake.empty())
        failures.insert(failures.begin(), mistake);
    if (!failures.empty() && batch) {
        for (const std::string& failure : failures) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), failure.c_str());
        }
        return finish(1);
    }

    ostravine::TMainForm mainForm(QApplication::arguments().mid(1));
    // A batch run neither takes the last session's place nor leaves its files for the next.
    if (!batch) mainForm.UseSettings(std::move(settings));
    if (!files.empty()) {
        QStringList loaded;
        for (const std::string& file : files) loaded << QFileInfo(QString::fromStdString(file)).absoluteFilePath();
        QString notice = ostravine::CandidateFilesNotice(outcomes);
        if (remembered) notice = QStringLiteral("From the last session: ") + notice;
        mainForm.NoteCandidatesLoaded(loaded, notice, !failures.empty());
    }
    mainForm.show();
    if (!failures.empty() && !remembered) {
        QTimer::singleShot(0, &mainForm, [&mainForm, failures] {
            for (const std::string& failure : failures) mainForm.ReportFailure(QString::fromStdString(failure));
        });
    }
    // 0 when the window is closed; the batch mode ends the loop with its own code.
    return finish(QApplication::exec());
}
