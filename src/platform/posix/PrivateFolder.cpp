// A folder of the process's own, over mkdtemp, with a guardian process
// that removes it should we end, by whatever signal, while it exists.
#include "platform/PrivateFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Removes what the open folder holds, with no allocation: the guardian
// runs this after a fork in a process of threads.
void EmptyFolder(int folder) {
    for (bool removed = true; removed;) {
        removed = false;
        ::lseek(folder, 0, SEEK_SET);
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::getdents64(folder, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                if (::unlinkat(folder, name, 0) == 0) {
                    removed = true;
                } else if (errno == EISDIR) {
                    const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (inner >= 0) {
                        EmptyFolder(inner);
                        ::close(inner);
                    }
                    removed = ::unlinkat(folder, name, AT_REMOVEDIR) == 0 || removed;
                }
            }
        }
    }
}

// It waits on a pipe whose writing end only we (and our forks, until they
// exec) hold: a byte says the folder is ours to remove, the pipe's end
// says we are gone. Every signal stays blocked in it, as the fork left
// them, so that a Ctrl-C of the terminal leaves it to its work.
[[noreturn]] void Guard(int told, const char* path) {
    // Nothing else of ours stays open in it, no other pipe's end above all.
    if (told > 0) ::close_range(0, static_cast<unsigned>(told) - 1, 0);
    ::close_range(static_cast<unsigned>(told) + 1, ~0u, 0);
    char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(told, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) {
        const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0) {
            EmptyFolder(folder);
            ::close(folder);
            ::rmdir(path);
        }
    }
    ::_exit(0);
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
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        const int error = errno;
        ::rmdir(path_.c_str());
        RaiseOsError(error);
    }
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t guardian = ::fork();
    if (guardian == 0) Guard(channel[0], path_.c_str());
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(channel[0]);
    if (guardian < 0) {
        ::close(channel[1]);
        ::rmdir(path_.c_str());
        RaiseOsError(error);
    }
    guardian_ = guardian;
    told_ = channel[1];
}

PrivateFolder::~PrivateFolder() {
    // remove_all takes symbolic links inside as links, never following them.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    while (::write(told_, "x", 1) < 0 && errno == EINTR) {
    }
    ::close(told_);
    while (::waitpid(guardian_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace ostravine
