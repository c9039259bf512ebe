// Runs another program to its end, over posix_spawn.
#include "platform/RunProgram.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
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

class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

}  // namespace

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
    int channel[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; the copies that dup2
    // makes in the child lose the flag and stay open.
    if (::pipe2(channel, O_CLOEXEC) != 0) RaiseLastOsError();

    SpawnSettings settings;
    // Reads of standard input meet end of file at once, so the child cannot wait for input.
    posix_spawn_file_actions_addopen(&settings.actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&settings.actions_, channel[1], 1);
    // Output and errors share one pipe and arrive mixed in the order written.
    posix_spawn_file_actions_adddup2(&settings.actions_, channel[1], 2);
    // Whatever else the process has open (the window library's sockets)
    // stays with it.
    posix_spawn_file_actions_addclosefrom_np(&settings.actions_, 3);
    // The child starts with no signal blocked and every signal at its
    // default, whatever the calling thread has.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&settings.attributes_, &none);
    posix_spawnattr_setsigdefault(&settings.attributes_, &all);
    // Without these flags the two signal sets above would be ignored.
    posix_spawnattr_setflags(&settings.attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // By convention the first argument is the program itself.
    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = environment;
    std::vector<char*> argv = Pointers(argumentTexts);
    std::vector<char*> envp = Pointers(environmentTexts);

    pid_t child = -1;
    // The error comes back as the result, not in errno. Our write end is closed right after, since
    // the read loop would otherwise never see end of file.
    const int started =
        ::posix_spawn(&child, program.c_str(), &settings.actions_, &settings.attributes_, argv.data(), envp.data());
    ::close(channel[1]);
    if (started != 0) {
        ::close(channel[0]);
        RaiseOsError(started);
    }

    ProgramOutcome outcome;
    char buffer[4096];
    // The pipe is emptied before waiting: a child blocked on a full pipe would never exit. The
    // loop lasts until every holder of the write end has closed it, including programs the child
    // started.
    for (;;) {
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got > 0) {
            outcome.Output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(channel[0]);
    int status = 0;
    // Collects the child so that no zombie remains; an interrupted wait is repeated.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) RaiseLastOsError();
    }
    outcome.Exited = WIFEXITED(status);
    // A child ended by a signal has no exit code and gets -1.
    outcome.ExitCode = outcome.Exited ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace ostravine
