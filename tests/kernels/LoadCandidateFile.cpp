// Loads the candidate files named on its command line and prints what
// failed: a process of its own for the tests that kill one while it loads.
#include <cstdio>
#include <string>
#include <vector>

#include "kernels/CandidateFiles.h"

int main(int argc, char** argv) {
    const std::vector<std::string> failures = ostravine::LoadCandidateFiles({argv + 1, argv + argc});
    for (const std::string& failure : failures) std::fprintf(stderr, "%s\n", failure.c_str());
    return failures.empty() ? 0 : 1;
}
