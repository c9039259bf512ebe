// A folder of the process's own, over mkdtemp.
#include "platform/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/Errors.h"

namespace ostravine {

namespace {

// TMPDIR when it names an absolute path, else empty.
std::string NamedRoot() {
    const char* set = std::getenv("TMPDIR");
    std::string root = set != nullptr && set[0] == '/' ? set : "";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

}  // namespace

PrivateFolder::PrivateFolder() {
    const std::string named = NamedRoot();
    const std::string root = named.empty() ? "/tmp" : named;
    std::string pattern = root + "/ostravine-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        // Said as the folder's fault, not as that of what needed it.
        const std::string reason = std::strerror(errno);
        throw MessageError(named.empty()
                               ? "no private folder can be made in \"" + root + "\": " + reason
                               : "TMPDIR names \"" + root + "\", where no private folder can be made: " + reason);
    }
    path_ = pattern;
}

PrivateFolder::~PrivateFolder() {
    // remove_all takes symbolic links inside as links, never following them.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace ostravine
