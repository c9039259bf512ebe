// Command-line switches of the unattended runs.
#include "runs/BatchMode.h"

#include <cstdlib>

#include "platform/AtomicFile.h"

namespace ostravine {

namespace {

// ASCII only: switch letters must not depend on the user's locale.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A variable that is set but empty counts as not set.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

// The length is tested first, so that both characters exist when they are read. Raising both sides
// makes the case of letter irrelevant too.
bool MatchesSwitch(const std::string& argument, char letter) {
    return argument.size() == 2 && (argument[0] == '-' || argument[0] == '/') && Upper(argument[1]) == Upper(letter);
}

BatchSwitches ParseBatchSwitches(const std::vector<std::string>& arguments) {
    BatchSwitches switches;
    for (const auto& argument : arguments) {
        // Or-ing keeps a switch that was found: later arguments cannot clear it, and repeating it
        // changes nothing.
        switches.clean |= MatchesSwitch(argument, 'C');
        switches.benchmark |= MatchesSwitch(argument, 'B');
        switches.validate |= MatchesSwitch(argument, 'V');
    }
    return switches;
}

void DeleteResultFiles(const std::string& validationFileName, const std::string& benchmarkFileName) {
    DeleteFilesLocked(validationFileName, benchmarkFileName);
}

// Either variable is enough, so an X11 or a Wayland session alone counts as a display.
bool HasDisplay() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

}  // namespace ostravine
