// Appending under a folder lock, bounded reading and replacement by rename,
// over POSIX file descriptors.
#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

std::string Reason(int errorCode) {
    char text[256];
    return strerror_r(errorCode, text, sizeof text);
}

[[noreturn]] void Fail(const char* action, const std::string& path, const std::string& reason) {
    throw MessageError(std::string("Cannot ") + action + " \"" + path + "\": " + reason);
}

[[noreturn]] void Fail(const char* action, const std::string& path, int errorCode) {
    Fail(action, path, Reason(errorCode));
}

// Why what a name points at is no file to read or write, or empty when it is one.
std::string NotRegularReason(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return Reason(EISDIR);
    if (S_ISFIFO(mode)) return "Not a regular file but a FIFO";
    if (S_ISCHR(mode)) return "Not a regular file but a character device";
    if (S_ISBLK(mode)) return "Not a regular file but a block device";
    if (S_ISSOCK(mode)) return "Not a regular file but a socket";
    return "Not a regular file";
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

bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT) return false;
        Fail("read", path, errno);
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) Fail("read", path, errno);
    if (S_ISDIR(info.st_mode)) Fail("read", path, EISDIR);
    const std::string tooLarge = "More than " + std::to_string(maxBytes) + " bytes";
    if (S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) > maxBytes) Fail("read", path, tooLarge);
    // A writer that is there may take its time.
    ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("read", path, errno);
        }
        if (content.size() + static_cast<std::size_t>(got) > maxBytes) Fail("read", path, tooLarge);
        content.append(buffer, static_cast<std::size_t>(got));
    }
    bytes = std::move(content);
    return true;
}

void RequireRegularFileOrNothing(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return;
    const std::string reason = NotRegularReason(info.st_mode);
    if (!reason.empty()) Fail("write", path, reason);
}

namespace {

// The exclusive lock of the folder that holds a name. The folder stays put
// while files in it come and go (-C deletes them), so every writer meets
// the same lock, and no lock file is left behind.
class FolderLock {
public:
    explicit FolderLock(const std::string& path)
        : folder_(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (folder_.Get() < 0) {
            error_ = errno;
            return;
        }
        while (::flock(folder_.Get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                return;
            }
        }
    }
    // 0 when the lock is held.
    int Error() const { return error_; }

private:
    FileDescriptor folder_;  // closing it releases the lock
    int error_ = 0;
};

// Opens an existing file for appending, or creates it. readable tells
// whether its last byte can be looked at.
int OpenForAppend(const std::string& path, bool& created, bool& readable) {
    constexpr int Flags = O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    created = false;
    readable = true;
    int fd = ::open(path.c_str(), O_RDWR | Flags);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(path.c_str(), O_WRONLY | Flags);
    }
    if (fd >= 0 || errno != ENOENT) return fd;
    readable = true;
    created = true;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | Flags, 0666);
    if (fd < 0 && errno == EEXIST) {
        // A dangling symbolic link: the file it names is created, and on
        // failure it is emptied rather than the link removed.
        created = false;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | Flags, 0666);
    }
    return fd;
}

bool EndsWithLineEnd(int fd, off_t size) {
    char last = 0;
    return ::pread(fd, &last, 1, size - 1) == 1 && (last == '\n' || last == '\r');
}

}  // namespace

void AppendToFile(const std::string& path, const std::string& block, const std::string& lineEnd) {
    if (path.empty()) Fail("write", path, ENOENT);
    const FolderLock lock(path);
    if (lock.Error() != 0) Fail("write", path, lock.Error());
    // Refused before opening: opening a device can already do something.
    RequireRegularFileOrNothing(path);

    bool created = false;
    bool readable = true;
    FileDescriptor file(OpenForAppend(path, created, readable));
    if (file.Get() < 0) Fail("write", path, errno);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) Fail("write", path, errno);
    const std::string notRegular = NotRegularReason(info.st_mode);
    if (!notRegular.empty()) Fail("write", path, notRegular);  // swapped in after the check

    const off_t oldSize = info.st_size;
    const bool needsLineEnd = oldSize > 0 && readable && !EndsWithLineEnd(file.Get(), oldSize);
    const std::string data = needsLineEnd ? lineEnd + block : block;
    if (!WriteAll(file.Get(), data) || ::fsync(file.Get()) != 0) {
        const int error = errno;
        if (created) {
            ::unlink(path.c_str());
        } else if (::ftruncate(file.Get(), oldSize) == 0) {
            ::fsync(file.Get());
        }
        Fail("write", path, error);
    }
    if (::close(file.Release()) != 0) Fail("write", path, errno);
    if (created) SyncFolder(FolderOf(path));
}

void DeleteFilesLocked(const std::string& first, const std::string& second) {
    for (const std::string* path : {&first, &second}) {
        // Without the lock (a folder that cannot be opened) the name still goes.
        const FolderLock lock(*path);
        if (FileExists(*path)) DeleteFileIfExists(*path);
    }
}

void ReplaceFile(const std::string& path, const std::string& bytes) {
    if (path.empty()) Fail("write", path, ENOENT);
    const std::string target = ResolveLink(path);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        // A device or FIFO would be replaced by a plain file.
        const std::string notRegular = NotRegularReason(existing.st_mode);
        if (!notRegular.empty()) Fail("write", path, notRegular);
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
