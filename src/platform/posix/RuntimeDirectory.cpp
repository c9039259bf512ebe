// The per-user folder for run-time files that desktop libraries ask for.
#include "platform/RuntimeDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostravine {

namespace {

// As the window library finds it: TMPDIR, else /tmp, without a final slash.
std::string TempFolder() {
    const char* set = std::getenv("TMPDIR");
    std::string folder = set != nullptr && *set != '\0' ? set : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return found->pw_name;
    }
    return std::to_string(uid);
}

bool IsFolder(const char* path) {
    struct stat status {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string ProvideRuntimeDirectory() {
    // A temporary folder that does not exist would put the window library's
    // fallback at the root ("/runtime-<user>"); without it, it is /tmp, as
    // for the compilers.
    if (const char* set = std::getenv("TMPDIR"); set != nullptr && *set != '\0' && !IsFolder(set)) {
        unsetenv("TMPDIR");
    }
    // The window library makes a missing run-time folder itself, wherever
    // it is named, at the root too; one that does not exist is taken as
    // none named.
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set != nullptr && *set != '\0') {
        if (IsFolder(set)) return set;
        unsetenv("XDG_RUNTIME_DIR");
    }
    const uid_t uid = geteuid();
    const std::string folder = TempFolder() + "/runtime-" + UserName(uid);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != uid ||
        (status.st_mode & 07777) != 0700) {
        return {};
    }
    if (setenv("XDG_RUNTIME_DIR", folder.c_str(), 1) != 0) {
        return {};
    }
    return folder;
}

}  // namespace ostravine
