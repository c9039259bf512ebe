// The program entry: x87 unit, processor identification, then the window.
#include <cstring>

#include <QApplication>

#include "platform/Fpu.h"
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

    // Without a display the batch switches still work, on Qt's offscreen platform.
    if (!ostravine::HasDisplay() && !PlatformChosen(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);

    ostravine::TMainForm mainForm(QApplication::arguments().mid(1));
    mainForm.show();
    // 0 when the window is closed; the batch mode ends the loop with its own code.
    return QApplication::exec();
}
