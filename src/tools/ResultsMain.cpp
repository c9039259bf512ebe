// Entry of ostravine-results.
#include <sstream>

#include "platform/StandardStreams.h"
#include "tools/ResultsCommand.h"

int main(int argc, char** argv) {
    ostravine::PrepareStandardStreams();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Written whole at the end, so that a failed write is known with its reason.
    std::ostringstream output, errors;
    const int code = ostravine::RunResultsCommand(arguments, output, errors);
    ostravine::WriteStandardError(errors.str());
    ostravine::WriteStandardOutput(output.str());
    return ostravine::StandardStreamsHeld("ostravine-results") ? code : 1;
}
