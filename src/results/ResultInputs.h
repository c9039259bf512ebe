// The files a reading is given: files and folders, and what each of them holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "results/Diagnostics.h"
#include "results/ResultTables.h"

namespace ostravine {

struct InputSummary {
    std::size_t FilesRead = 0;
    std::size_t BlocksUsed = 0;
    std::size_t ExportsUsed = 0;
    bool AnythingUsable() const { return BlocksUsed + ExportsUsed > 0; }
};

// The file name of a result file or an export, as a folder is searched for them.
bool LooksLikeResultFile(const std::string& fileName);

// Reads every path into the collection: a file whatever its name (a
// result file or an export, by its content), a folder searched through for
// result files and exports, in name order, leaving out hidden folders and
// links that lead out of the folder given. Each file is read once,
// however many ways lead to it. Says on diagnostics what it leaves out.
InputSummary ReadInputs(const std::vector<std::string>& paths, ResultCollection& collection, Diagnostics& diagnostics);

}  // namespace ostravine
