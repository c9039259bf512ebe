// Candidate files where the program cannot load them: the Windows programs,
// which have neither the compiler driver nor ELF shared objects to load.
#include "kernels/CandidateFiles.h"

namespace ostravine {

// Nothing is ever added to the lists here.
void RemoveLoadedCandidates() {}

std::vector<std::string> LoadCandidateFiles(const std::vector<std::string>& files, const CandidateToolchain&) {
    std::vector<std::string> failures;
    for (const std::string& path : files) {
        failures.push_back("Candidate file \"" + path +
                           "\" cannot be loaded: candidate files are read by the Linux programs only so far");
    }
    return failures;
}

}  // namespace ostravine
