// Whether two names reach one file, through symbolic and hard links alike.
#pragma once

#include <optional>
#include <string>

namespace ostravine {

// The device (volume) and the file's number on it: the same for every name
// by which one file is reached.
struct FileIdentity {
    unsigned long long Device = 0;
    unsigned long long Index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What path reaches after symbolic links; nothing when it reaches nothing
// (an absent name, a dangling link, a folder that cannot be searched).
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace ostravine
