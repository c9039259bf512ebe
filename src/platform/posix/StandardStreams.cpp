// Standard descriptors and the broken-pipe signal, on POSIX systems.
#include "platform/StandardStreams.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ostravine {

void PrepareStandardStreams() {
    // Child programs get every signal at its default again (RunProgram).
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Opened against its use, as a closed descriptor behaves: writes to
        // standard output or error and reads of standard input fail (EBADF).
        const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

}  // namespace ostravine
