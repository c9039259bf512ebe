/*
 * Prints one numbered line per step to standard error; Begin restarts the count, so the first Step
 * shows 1.
 */
#include "benchmark/Progress.h"

#include <cstdio>

namespace ostravine {

void StandardErrorProgress::Begin(const std::string& title, int steps) {
    title_ = title;
    steps_ = steps;
    done_ = 0;
}

void StandardErrorProgress::Step(const std::string& item) {
    ++done_;
    std::fprintf(stderr, "%s [%d/%d] %s\n", title_.c_str(), done_, steps_, item.c_str());
    std::fflush(stderr);
}

}  // namespace ostravine
