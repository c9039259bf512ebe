// A folder of the process's own, over mkdtemp.
#include "platform/PrivateFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/Errors.h"

namespace ostravine {

namespace {

std::string TemporaryRoot() {
    const char* set = std::getenv("TMPDIR");
    std::string root = set != nullptr && set[0] == '/' ? set : "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

}  // namespace

PrivateFolder::PrivateFolder() {
    std::string pattern = TemporaryRoot() + "/ostravine-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) RaiseLastOsError();
    path_ = pattern;
}

PrivateFolder::~PrivateFolder() {
    // remove_all takes symbolic links inside as links, never following them.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace ostravine
