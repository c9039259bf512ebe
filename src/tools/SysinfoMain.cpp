// Entry of ostravine-sysinfo.
#include <iostream>

#include "tools/SysinfoCommand.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return ostravine::RunSysinfoCommand(arguments, std::cout, std::cerr);
}
