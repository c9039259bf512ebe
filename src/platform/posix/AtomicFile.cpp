// Whole-file reading and replacement by rename over POSIX file descriptors.
#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

std::string Reason(int errorCode) {
    char text[256];
    return strerror_r(errorCode, text, sizeof text);
}

[[noreturn]] void Fail(const char* action, const std::string& path, int errorCode) {
    throw MessageError(std::string("Cannot ") + action + " \"" + path + "\": " + Reason(errorCode));
}

// Closes on every way out; close errors matter only where checked by hand.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a write to path lands in: the target of a symbolic link, so that
// replacing does not turn a link into a copy.
std::string ResolveLink(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;  // dangling: the link itself is replaced
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// Creates an unused hidden file next to target, with the usual 0666 less the
// umask, as a newly written file of the user would get.
int CreateTemporary(const std::string& target, std::string& temporaryPath) {
    static std::atomic<unsigned> serial{0};
    // Shortened so that a name near the length limit still leaves room.
    const std::string stem = FolderOf(target) + "/." + NameOf(target).substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = stem + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool WriteAll(int fd, const std::string& bytes) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Makes the rename itself durable; the content is already safe, so a folder
// that cannot be synced is no reason to report a failure.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT) return false;
        Fail("read", path, errno);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("read", path, errno);
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    bytes = std::move(content);
    return true;
}

void ReplaceFile(const std::string& path, const std::string& bytes) {
    if (path.empty()) Fail("write", path, ENOENT);
    const std::string target = ResolveLink(path);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) Fail("write", path, EISDIR);
        // Rename would get past a read-only file in a writable folder.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) Fail("write", path, errno);
    }

    std::string temporaryPath;
    FileDescriptor file(CreateTemporary(target, temporaryPath));
    if (file.Get() < 0) Fail("write", path, errno);

    const auto discard = [&](int errorCode) {
        ::unlink(temporaryPath.c_str());
        Fail("write", path, errorCode);
    };
    if (exists && ::fchmod(file.Get(), existing.st_mode & 07777) != 0) discard(errno);
    if (!WriteAll(file.Get(), bytes)) discard(errno);
    if (::fsync(file.Get()) != 0) discard(errno);
    if (::close(file.Release()) != 0) discard(errno);
    if (::rename(temporaryPath.c_str(), target.c_str()) != 0) discard(errno);
    SyncFolder(FolderOf(target));
}

void DeleteFileIfExists(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace ostravine
