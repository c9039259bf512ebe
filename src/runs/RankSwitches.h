// The batch switches of a ranking run: "--rank", "--rank=PRECISION" and
// "--least-effect=CYCLES".
#pragma once

#include <string>
#include <vector>

namespace ostravine {

struct RankSwitches {
    bool Requested = false;
    // The precision words asked for, in the order given; every precision when empty.
    std::vector<std::string> Precisions;
    double LeastEffect = 0;  // 0: the ranking's default
    // Why the switches cannot be run, in the user's words; empty when they can.
    std::string Problem;
};

// "--rank" alone ranks every precision; "--rank=Double" (also Single,
// Extended; repeatable) only those. "--least-effect=CYCLES" takes a number
// above 0 and at most 0.1. Other arguments are left to the other switches.
RankSwitches ParseRankSwitches(const std::vector<std::string>& arguments);

// Whether an argument is one of the ranking's switches, however well formed.
bool IsRankSwitch(const std::string& argument);

}  // namespace ostravine
