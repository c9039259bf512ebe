// File identity from stat: device and inode.
#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace ostravine {

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
}

}  // namespace ostravine
