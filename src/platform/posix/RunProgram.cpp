// Runs another program to its end, under a watcher process that stops its
// whole process group when the time is up or when we end first.
#include "platform/RunProgram.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

// The pointers lead into texts, which must outlive the result and stay unchanged. The closing null
// marks the end of the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// What the watcher tells us over its own pipe, one record a write.
struct Record {
    enum Kind : int { StartFailed = 1, Ended = 2 } kind;
    int value;  // an errno value, or the wait status
};

void Tell(int fd, Record::Kind kind, int value) {
    const Record record{kind, value};
    while (::write(fd, &record, sizeof record) < 0 && errno == EINTR) {
    }
}

// Everything the two children need, made before the fork: after it they
// may call only what is safe between fork and exec in a process of threads.
struct ChildPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* folder;  // or nullptr
    rlim_t memory;
    rlim_t fileSize;
    pid_t parent;
    int output;  // write end
    int status;  // write end
};

void SetLimit(int resource, rlim_t value) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) return;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < value) value = limit.rlim_max;
    limit.rlim_cur = value;
    ::setrlimit(resource, &limit);
}

// The program itself: leader of a new process group, killed with the
// watcher, with the limits set and only its three standard streams open.
[[noreturn]] void StartProgram(const ChildPlan& plan, pid_t watcher) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != watcher) ::_exit(127);
    if (plan.memory != 0) SetLimit(RLIMIT_AS, plan.memory);
    if (plan.fileSize != 0) SetLimit(RLIMIT_FSIZE, plan.fileSize);
    // A core dump would be a file of its own outside that size.
    SetLimit(RLIMIT_CORE, 0);
    // Above every descriptor the dups below aim at, whatever was open.
    const int output = ::fcntl(plan.output, F_DUPFD_CLOEXEC, 10);
    const int status = ::fcntl(plan.status, F_DUPFD_CLOEXEC, 10);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int input = nothing < 0 ? -1 : ::fcntl(nothing, F_DUPFD_CLOEXEC, 10);
    if (output < 0 || status < 0 || input < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
        ::dup2(output, 2) < 0 || ::dup2(status, 3) < 0 || ::fcntl(3, F_SETFD, FD_CLOEXEC) < 0) {
        ::_exit(127);
    }
    // Whatever else the process has open (the window library's sockets)
    // stays with it.
    ::close_range(4, ~0u, 0);
    if (plan.folder != nullptr && ::chdir(plan.folder) != 0) {
        Tell(3, Record::StartFailed, errno);
        ::_exit(127);
    }
    // It starts with no signal blocked and every signal at its default.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.program, plan.argv, plan.envp);
    Tell(3, Record::StartFailed, errno);
    ::_exit(127);
}

// The watcher: starts the program and waits for its end, or for SIGTERM,
// which we send when the time is up and the kernel sends when the thread
// that started the watcher ends. Either way the program's group is killed.
// Every signal stays blocked here, as the fork left them.
[[noreturn]] void Watch(const ChildPlan& plan) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &standard, nullptr);  // an ignored SIGCHLD would reap the program unseen
    const pid_t program = ::getppid() == plan.parent ? ::fork() : -1;
    if (program == 0) StartProgram(plan, ::getppid());
    ::close(plan.output);
    if (program < 0) {
        Tell(plan.status, Record::StartFailed, ::getppid() == plan.parent ? errno : ESRCH);
        ::_exit(0);
    }
    sigset_t awaited;
    sigemptyset(&awaited);
    sigaddset(&awaited, SIGCHLD);
    sigaddset(&awaited, SIGTERM);
    siginfo_t ended{};
    for (bool stop = ::getppid() != plan.parent; !stop;) {
        int signal = 0;
        if (::sigwait(&awaited, &signal) != 0) continue;
        if (signal == SIGTERM) break;
        ended = {};
        stop = ::waitid(P_PID, static_cast<id_t>(program), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               ended.si_pid == program;
    }
    // The program is still a zombie at worst, so its group id is not
    // anyone else's yet: what it started and left dies with it.
    ::kill(-program, SIGKILL);
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (::getppid() == plan.parent) Tell(plan.status, Record::Ended, status);
    ::_exit(0);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int Get() const { return fd_; }
    int* Address() { return &fd_; }

private:
    int fd_;
};

}  // namespace

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const ProgramLimits& limits) {
    int outputPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) RaiseLastOsError();
    Descriptor outputRead(outputPipe[0]), outputWrite(outputPipe[1]);
    int statusPipe[2];
    if (::pipe2(statusPipe, O_CLOEXEC) != 0) RaiseLastOsError();
    Descriptor statusRead(statusPipe[0]), statusWrite(statusPipe[1]);

    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = environment;
    const std::vector<char*> argv = Pointers(argumentTexts);
    const std::vector<char*> envp = Pointers(environmentTexts);
    const ChildPlan plan{program.c_str(),
                         argv.data(),
                         envp.data(),
                         limits.Folder.empty() ? nullptr : limits.Folder.c_str(),
                         static_cast<rlim_t>(limits.MemoryBytes),
                         static_cast<rlim_t>(limits.FileBytes),
                         ::getpid(),
                         outputWrite.Get(),
                         statusWrite.Get()};

    // No handler of ours may run in the child: it keeps every signal
    // blocked until the program starts.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t watcher = ::fork();
    if (watcher == 0) Watch(plan);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    outputWrite.Close();
    statusWrite.Close();
    if (watcher < 0) RaiseOsError(forkError);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limits.Time;
    ProgramOutcome outcome;
    // After the group is killed, the pipe ends at once unless a process
    // left the group holding it; that one is waited for no longer.
    Clock::time_point giveUp = Clock::time_point::max();
    char buffer[4096];
    for (;;) {
        int wait = -1;
        const Clock::time_point until = outcome.TimedOut ? giveUp : limits.Time.count() > 0 ? deadline : giveUp;
        if (until != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            wait = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
        pollfd ready{outputRead.Get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
            if (outcome.TimedOut) break;
            outcome.TimedOut = true;
            ::kill(watcher, SIGTERM);
            giveUp = Clock::now() + std::chrono::seconds(2);
            continue;
        }
        const ssize_t got = ::read(outputRead.Get(), buffer, sizeof buffer);
        if (got > 0) {
            const std::size_t room =
                ProgramOutcome::OutputKept - std::min(outcome.Output.size(), ProgramOutcome::OutputKept);
            outcome.Output.append(buffer, std::min(static_cast<std::size_t>(got), room));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    outputRead.Close();

    int startError = 0;
    bool ended = false;
    int status = 0;
    Record record{};
    for (;;) {
        const ssize_t got = ::read(statusRead.Get(), &record, sizeof record);
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(sizeof record)) break;
        if (record.kind == Record::StartFailed) startError = record.value;
        if (record.kind == Record::Ended) ended = true, status = record.value;
    }
    int watched = 0;
    while (::waitpid(watcher, &watched, 0) < 0) {
        if (errno != EINTR) RaiseLastOsError();
    }
    if (startError != 0) RaiseOsError(startError);
    if (!ended) RaiseOsError(ECHILD);
    outcome.Exited = WIFEXITED(status);
    outcome.ExitCode = outcome.Exited ? WEXITSTATUS(status) : -1;
    outcome.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

}  // namespace ostravine
