/*
 * Turns the ranking switches into one RankSwitches value. Parsing does not stop at a bad argument
 * but records a message in Problem, and a later bad argument overwrites it; a later good one does
 * not clear it. The caller has to look at Problem before using the other fields.
 */
#include "runs/RankSwitches.h"

#include <algorithm>
#include <cmath>
#include <charconv>

#include "kernels/Precision.h"

namespace ostravine {

namespace {

constexpr const char* Rank = "--rank";
constexpr const char* LeastEffect = "--least-effect=";
// Above this a step that relaunches keep could be called a tie.
constexpr double MostLeastEffect = 0.1;

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

}  // namespace

bool IsRankSwitch(const std::string& argument) {
    // The "=" belongs to the prefix, so "--ranking" is not taken for a ranking switch.
    return argument == Rank || StartsWith(argument, std::string(Rank) + "=") || StartsWith(argument, LeastEffect);
}

RankSwitches ParseRankSwitches(const std::vector<std::string>& arguments) {
    RankSwitches switches;
    bool every = false;
    for (const std::string& argument : arguments) {
        if (argument == Rank) {
            switches.Requested = true;
            every = true;
        } else if (StartsWith(argument, std::string(Rank) + "=")) {
            switches.Requested = true;
            const std::string word = argument.substr(std::string(Rank).size() + 1);
            const auto known = std::find(PrecisionWords.begin(), PrecisionWords.end(), word);
            if (known == PrecisionWords.end()) {
                // "--rank=" ends here too, with an empty word in the message.
                switches.Problem = "--rank takes Extended, Double or Single, not \"" + word + "\"";
            } else if (std::find(switches.Precisions.begin(), switches.Precisions.end(), word) ==
                       switches.Precisions.end()) {
                switches.Precisions.push_back(word);
            }
        } else if (StartsWith(argument, LeastEffect)) {
            const std::string text = argument.substr(std::string(LeastEffect).size());
            // Whatever the locale: a point is the decimal separator.
            double value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole text must be consumed, so "0.05x" is refused. The isfinite test is needed
            // because from_chars accepts "nan", which would pass both range comparisons.
            if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
                value <= 0 || value > MostLeastEffect) {
                switches.Problem =
                    "--least-effect takes a number of cycles above 0 and at most 0.1, not \"" + text + "\"";
            } else {
                switches.LeastEffect = value;
            }
        }
    }
    // A plain "--rank" wins wherever it stands: "--rank=Double --rank" leaves the list empty,
    // which means every precision.
    if (every) switches.Precisions.clear();
    if (switches.LeastEffect > 0 && !switches.Requested && switches.Problem.empty()) {
        switches.Problem = "--least-effect goes with --rank";
    }
    return switches;
}

}  // namespace ostravine
