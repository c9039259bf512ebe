// The program file from /proc/self/exe.
#include "platform/ProgramFile.h"

#include <unistd.h>
#include <vector>

#include "platform/Errors.h"

namespace ostravine {

std::string ProgramFilePath() {
    std::vector<char> path(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) RaiseLastOsError();
        // readlink cuts a long path without an error and adds no final zero. Only a length below
        // the buffer size proves the path complete; exactly 256 bytes in the first buffer means
        // another try with 512.
        if (static_cast<std::size_t>(length) < path.size())
            return std::string(path.data(), static_cast<std::size_t>(length));
        path.resize(path.size() * 2);  // possibly cut short: try again with more room
    }
}

// The link itself, unresolved: whichever process opens it gets its own program.
std::string RunningProgramFile() { return "/proc/self/exe"; }

std::string ProgramFileName() {
    const std::string path = ProgramFilePath();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace ostravine
