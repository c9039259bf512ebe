// Entry of ostravine-results.
#include <iostream>

#include "tools/ResultsCommand.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return ostravine::RunResultsCommand(arguments, std::cout, std::cerr);
}
