// A real desktop for a test program: a virtual X display (Xvfb) with a
// window manager (openbox), and xdotool to type and click on it as a person
// does. Started before the QApplication, which then opens its windows there.
// Where a tool is missing the program runs on the offscreen platform and
// each test skips, saying why.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class XvfbDesktop {
public:
    // The display numbers tried come from OSTRAVINE_TEST_DISPLAYS ("20-29"),
    // by default 91 to 190; the screen from OSTRAVINE_TEST_SCREEN ("WxH"),
    // by default 1024x768.
    XvfbDesktop() {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                missing_ = QStringLiteral("%1 is not installed (scripts/install-deps.sh tests installs it)")
                               .arg(QString::fromLatin1(tool));
                qputenv("QT_QPA_PLATFORM", "offscreen");
                return;
            }
        }
        const QByteArray screen = qEnvironmentVariableIsEmpty("OSTRAVINE_TEST_SCREEN")
                                      ? QByteArray("1024x768")
                                      : qgetenv("OSTRAVINE_TEST_SCREEN");
        int first = 91, last = 190;
        const QByteArray range = qgetenv("OSTRAVINE_TEST_DISPLAYS");
        if (!range.isEmpty()) {
            const QList<QByteArray> ends = range.split('-');
            first = ends.front().toInt();
            last = ends.back().toInt();
        }
        for (int number = first; number <= last && xvfb_ <= 0; ++number) {
            if (Exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                Exists("/tmp/.X" + std::to_string(number) + "-lock")) {
                continue;
            }
            const std::string display = ":" + std::to_string(number);
            const pid_t pid =
                Spawn({"Xvfb", display, "-screen", "0", screen.toStdString() + "x24", "-nolisten", "tcp"});
            // Another program may have taken the number meanwhile: Xvfb then
            // ends, but its rival's socket may show first, so the display is
            // ours only once the lock names our server.
            for (int i = 0; i < 100; ++i) {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) break;
                if (Exists("/tmp/.X11-unix/X" + std::to_string(number)) && LockHolder(number) == pid) {
                    xvfb_ = pid;
                    display_ = QString::fromStdString(display);
                    break;
                }
                QThread::msleep(50);
            }
            if (xvfb_ <= 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        if (xvfb_ <= 0) {
            missing_ = QStringLiteral("no X display could be started in %1 to %2").arg(first).arg(last);
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return;
        }
        qputenv("DISPLAY", display_.toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The window manager's cache and settings stay in a home of its own.
        setenv("OSTRAVINE_WM_HOME", home_.path().toLocal8Bit().constData(), 1);
        openbox_ = Spawn({"sh", "-c",
                          "HOME=\"$OSTRAVINE_WM_HOME\" XDG_CACHE_HOME=\"$OSTRAVINE_WM_HOME\" "
                          "XDG_CONFIG_HOME=\"$OSTRAVINE_WM_HOME\" exec openbox"});
        // Time for the window manager to claim the root window.
        QThread::msleep(1000);
    }

    ~XvfbDesktop() {
        for (pid_t pid : {openbox_, xvfb_}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    XvfbDesktop(const XvfbDesktop&) = delete;
    XvfbDesktop& operator=(const XvfbDesktop&) = delete;

    // Why the desktop is missing; empty when it runs.
    QString Missing() const { return missing_; }
    QString Display() const { return display_; }

    // Runs xdotool with the arguments and gives what it printed. The test's
    // events are handled meanwhile, so that a window can answer.
    static QString Xdotool(const QStringList& arguments, int timeoutMilliseconds = 10000) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForStarted(5000)) return {};
        QElapsedTimer waited;
        waited.start();
        while (tool.state() != QProcess::NotRunning && waited.elapsed() < timeoutMilliseconds) {
            QTest::qWait(10);
        }
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished();
        }
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

private:
    // The process that the display's lock file names (Xvfb writes its
    // number there), or 0.
    static pid_t LockHolder(int number) {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
        if (!lock.open(QIODevice::ReadOnly)) return 0;
        return static_cast<pid_t>(lock.readAll().trimmed().toLong());
    }

    static bool Exists(const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0;
    }

    // Ended with the test program, however that ends: a crash leaves no
    // X server behind. Forked before the application starts any thread.
    static pid_t Spawn(const std::vector<std::string>& arguments) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid != 0) return pid;
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }

    QString missing_;
    QString display_;
    QTemporaryDir home_;
    pid_t xvfb_ = -1;
    pid_t openbox_ = -1;
};
