// Command-line switches of the unattended runs.
#pragma once

#include <string>
#include <vector>

namespace ostravine {

// An argument is a switch when it is "-" or "/" and then the letter alone,
// in either case: "-b" and "/B" match 'B'; "-bv", "--b", "b" and "-" do not.
bool MatchesSwitch(const std::string& argument, char letter);

struct BatchSwitches {
    bool clean = false;      // "C": delete both result files first
    bool benchmark = false;  // "B": run "Benchmark All", then end
    bool validate = false;   // "V": run "Validate All", then end; "B" wins
};

// arguments without the program name; their order does not matter and
// arguments that match no switch are ignored.
BatchSwitches ParseBatchSwitches(const std::vector<std::string>& arguments);

// The "C" step: deletes whichever of the two files exist, under the lock
// that the runs take to append; a failed deletion is ignored.
void DeleteResultFiles(const std::string& validationFileName, const std::string& benchmarkFileName);

// Whether a display server is named (DISPLAY or WAYLAND_DISPLAY set and not
// empty); without one the program runs on Qt's offscreen platform.
bool HasDisplay();

}  // namespace ostravine
