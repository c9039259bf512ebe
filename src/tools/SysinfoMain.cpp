// Entry of ostravine-sysinfo.
#include <sstream>

#include "platform/StandardStreams.h"
#include "tools/SysinfoCommand.h"

int main(int argc, char** argv) {
    ostravine::PrepareStandardStreams();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Written whole at the end, so that a failed write is known with its reason.
    std::ostringstream output, errors;
    const int code = ostravine::RunSysinfoCommand(arguments, output, errors);
    ostravine::WriteStandardError(errors.str());
    ostravine::WriteStandardOutput(output.str());
    return ostravine::StandardStreamsHeld("ostravine-sysinfo") ? code : 1;
}
