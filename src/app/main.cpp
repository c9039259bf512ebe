// The program entry: x87 unit, processor identification, then the window.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "platform/Fpu.h"
#include "platform/RuntimeDirectory.h"
#include "sysinfo/VelotrixCPUID.h"
#include "workbench/BatchMode.h"
#include "workbench/MainForm.h"

namespace {

bool PlatformChosen(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    ostravine::InitialiseFpuAtStartup();
    ostravine::InitialiseProcessorIdentification();

    // Without a display the runs of the batch switches still work, on Qt's
    // offscreen platform; a window for the user would be one nobody sees.
    if (!ostravine::HasDisplay() && !PlatformChosen(argc, argv)) {
        const ostravine::BatchSwitches switches = ostravine::ParseBatchSwitches({argv + 1, argv + argc});
        if (!switches.benchmark && !switches.validate) {
            std::fprintf(stderr,
                         "ostravine: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                         "-B and -V run without one.\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ostravine::ProvideRuntimeDirectory();  // else every start warns of its absence
    QApplication application(argc, argv);

    ostravine::TMainForm mainForm(QApplication::arguments().mid(1));
    mainForm.show();
    // 0 when the window is closed; the batch mode ends the loop with its own code.
    return QApplication::exec();
}
