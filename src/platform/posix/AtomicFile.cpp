// Appending under the file's own lock, bounded reading and replacement by
// rename, over POSIX file descriptors.
#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Errors.h"
#include "platform/Interrupts.h"

namespace ostravine {

namespace {

std::string Reason(int errorCode) {
    char text[256];
    return strerror_r(errorCode, text, sizeof text);
}

// The path as a message names it: with its folder, also where a run was
// given a name in the current folder, so that the reader knows which one.
std::string Named(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    std::vector<char> folder(4096);
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) return path;
        folder.resize(folder.size() * 2);
    }
    const std::string base = folder.data();
    return base + (base.back() == '/' ? "" : "/") + path;
}

[[noreturn]] void Fail(const char* action, const std::string& path, const std::string& reason) {
    throw MessageError(std::string("Cannot ") + action + " \"" + Named(path) + "\": " + reason);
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

// A file that nobody may write, as the Windows programs see a read-only
// file: refused to root too, whom the permission bits do not bind, so that
// the user's "keep this file" holds whoever runs the program.
bool NobodyMayWrite(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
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

void RequireAppendable(const std::string& path, unsigned long long bytesNeeded) {
    if (path.empty()) Fail("write", path, ENOENT);
    RequireRegularFileOrNothing(path);
    struct stat info {};
    std::string writable = path;  // what must take the write: the file, or the folder a new one goes in
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) Fail("write", path, errno);  // a loop, a folder that is a file, ...
        // Nothing there yet: a dangling link creates its target, in the target's folder.
        std::string created = path;
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            created = target[0] == '/' ? std::string(target) : FolderOf(path) + "/" + target;
        }
        writable = FolderOf(created);
        struct stat folder {};
        if (::stat(writable.c_str(), &folder) != 0) Fail("write", path, errno);
        if (!S_ISDIR(folder.st_mode)) Fail("write", path, ENOTDIR);
    } else if (NobodyMayWrite(info)) {
        Fail("write", path, EACCES);
    }
    if (::faccessat(AT_FDCWD, writable.c_str(), W_OK, AT_EACCESS) != 0) Fail("write", path, errno);
    struct statvfs space {};
    if (::statvfs(writable.c_str(), &space) != 0) return;  // nothing known: the append will tell
    if (space.f_flag & ST_RDONLY) Fail("write", path, EROFS);
    // Root may use the blocks kept back from everyone else. A file system
    // that gives no sizes at all (some network and user-space ones) is
    // left to the append.
    const unsigned long long blocks = ::geteuid() == 0 ? space.f_bfree : space.f_bavail;
    if (space.f_blocks > 0 && blocks * space.f_frsize < bytesNeeded) Fail("write", path, ENOSPC);
}

namespace {

// While an append is under way, a signal that the write itself raises
// (SIGXFSZ past a file-size limit, SIGPIPE) is ignored, so that the write
// fails and the cut-back still happens. Process-wide, since the kernel may
// hand such a signal to any thread; what was set before comes back after.
class WriteSignalsIgnored {
public:
    WriteSignalsIgnored() {
        const std::lock_guard<std::mutex> hold(Guard());
        if (Depth()++ > 0) return;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (std::size_t i = 0; i < std::size(Signals); ++i) ::sigaction(Signals[i], &ignore, &Saved()[i]);
    }
    ~WriteSignalsIgnored() {
        const std::lock_guard<std::mutex> hold(Guard());
        if (--Depth() > 0) return;
        for (std::size_t i = 0; i < std::size(Signals); ++i) ::sigaction(Signals[i], &Saved()[i], nullptr);
    }
    WriteSignalsIgnored(const WriteSignalsIgnored&) = delete;
    WriteSignalsIgnored& operator=(const WriteSignalsIgnored&) = delete;

private:
    static constexpr int Signals[] = {SIGXFSZ, SIGPIPE};
    static std::mutex& Guard() {
        static std::mutex guard;
        return guard;
    }
    static int& Depth() {
        static int depth = 0;
        return depth;
    }
    static struct sigaction* Saved() {
        static struct sigaction saved[std::size(Signals)];
        return saved;
    }
};

// Empty when the bytes went out in one write, else the reason. A short
// write is a failure too: the write that follows it says why.
std::string WriteInOne(int fd, const std::string& bytes) {
    ssize_t written = 0;
    do {
        written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) return Reason(errno);
    const auto done = static_cast<std::size_t>(written);
    if (done == bytes.size()) return {};
    if (::write(fd, bytes.data() + done, bytes.size() - done) < 0) return Reason(errno);
    return "Only " + std::to_string(done) + " of " + std::to_string(bytes.size()) + " bytes written";
}

// The lock of the folder that holds a name, for creating and deleting
// names in it. A folder that cannot be read cannot be locked; creating in
// it still works, since the file's own lock and O_EXCL keep that sound.
class FolderLock {
public:
    explicit FolderLock(const std::string& path)
        : folder_(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (folder_.Get() < 0) return;
        while (::flock(folder_.Get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    FileDescriptor folder_;  // closing it releases the lock
};

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Who holds a lock on the file, from the kernel's table of locks: "process
// N (name)", or empty where the system does not tell.
std::string LockHolder(const struct stat& file) {
    std::FILE* table = std::fopen("/proc/locks", "re");
    if (table == nullptr) return {};
    std::string holder;
    char line[512];
    while (holder.empty() && std::fgets(line, sizeof line, table) != nullptr) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; "->" marks a waiter.
        char kind[16], mode[16], access[16], device[64];
        long pid = 0;
        if (std::strstr(line, "->") != nullptr) continue;
        if (std::sscanf(line, "%*s %15s %15s %15s %ld %63s", kind, mode, access, &pid, device) != 5) continue;
        unsigned deviceMajor = 0, deviceMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device, "%x:%x:%llu", &deviceMajor, &deviceMinor, &inode) != 3) continue;
        if (deviceMajor != major(file.st_dev) || deviceMinor != minor(file.st_dev) || inode != file.st_ino) continue;
        holder = "process " + std::to_string(pid);
        char commPath[64];
        std::snprintf(commPath, sizeof commPath, "/proc/%ld/comm", pid);
        if (std::FILE* comm = std::fopen(commPath, "re")) {
            char name[64] = {};
            if (std::fgets(name, sizeof name, comm) != nullptr) {
                name[std::strcspn(name, "\n")] = '\0';
                holder += std::string(" (") + name + ")";
            }
            std::fclose(comm);
        }
    }
    std::fclose(table);
    return holder;
}

// Ends a wait that gave up: the block goes to a new file beside path, with
// this process's number so that no two runs share one, and the message
// names it.
[[noreturn]] void GiveUpWaiting(const std::string& path, const std::string& holder, const LockWait& wait,
                                const std::string& block) {
    std::ostringstream seconds;
    seconds << wait.GiveUpAfterSeconds;
    const std::string said =
        "Cannot write \"" + Named(path) + "\": its lock was held by " + holder + " for " + seconds.str() + " s";
    const std::string side = path + ".unappended-" + std::to_string(::getpid());
    try {
        ReplaceFile(side, block);
    } catch (const MessageError& error) {
        throw LockNotTaken(said + "; " + error.what(), block);
    }
    throw LockNotTaken(said + "; the block is in \"" + side + "\"", std::string());
}

// Takes the exclusive lock of the open file, waiting as `wait` says; gives
// false when the wait gave up.
bool LockFile(int fd, const std::string& path, const struct stat& info, const LockWait& wait, std::string& holder) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    bool told = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) Fail("write", path, errno);
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        // Told before giving up, however late this thread got to look.
        if (!told && waited >= wait.NoticeAfterSeconds) {
            told = true;
            if (wait.Notice) {
                const std::string who = LockHolder(info);
                wait.Notice("Waiting for \"" + Named(path) + "\": its lock is held by " +
                            (who.empty() ? std::string("another process") : who));
            }
        }
        if (waited >= wait.GiveUpAfterSeconds) {
            holder = LockHolder(info);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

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

void AppendToFile(const std::string& path, const std::string& block, const std::string& lineEnd, const LockWait& wait) {
    if (path.empty()) Fail("write", path, ENOENT);
    const WriteSignalsIgnored quiet;
    // A name that changes under us (deleted by -C, swapped for another file)
    // between the look and the lock is looked at again.
    for (int attempt = 0;; ++attempt) {
        // Refused before opening: opening a device can already do something.
        RequireRegularFileOrNothing(path);
        struct stat named {};
        const bool exists = ::stat(path.c_str(), &named) == 0;
        if (!exists && errno != ENOENT) Fail("write", path, errno);
        std::optional<FolderLock> folderLock;
        if (!exists) folderLock.emplace(path);

        bool created = false;
        bool readable = true;
        FileDescriptor file(OpenForAppend(path, created, readable));
        if (file.Get() < 0) Fail("write", path, errno);
        struct stat info {};
        if (::fstat(file.Get(), &info) != 0) Fail("write", path, errno);
        const std::string notRegular = NotRegularReason(info.st_mode);
        if (!notRegular.empty()) Fail("write", path, notRegular);  // swapped in after the check
        if (!created && NobodyMayWrite(info)) Fail("write", path, EACCES);
        const bool moved = exists && !SameFile(info, named);

        std::string holder;
        if (!moved && !LockFile(file.Get(), path, info, wait, holder)) {
            GiveUpWaiting(path, (holder.empty() ? std::string("another process") : holder), wait, block);
        }
        struct stat now {};
        const bool stillNamed = ::stat(path.c_str(), &now) == 0 && SameFile(now, info);
        if (moved || !stillNamed) {
            if (attempt < 100) continue;
            Fail("write", path, "The name kept changing while its lock was taken");
        }
        // The size once the lock is ours: whatever another name added stays.
        if (::fstat(file.Get(), &info) != 0) Fail("write", path, errno);
        const off_t oldSize = info.st_size;
        // What cannot be read is taken not to end its line: a CR LF too
        // many is an empty line, a CR LF too few glues two lines together.
        const bool needsLineEnd = oldSize > 0 && (!readable || !EndsWithLineEnd(file.Get(), oldSize));
        const std::string data = needsLineEnd ? lineEnd + block : block;
        std::string failure;
        {
            // An interrupt waits from the first byte to the cut-back.
            const InterruptsDeferred whole;
            failure = WriteInOne(file.Get(), data);
            if (failure.empty() && ::fsync(file.Get()) != 0) failure = Reason(errno);
            if (!failure.empty()) {
                if (::ftruncate(file.Get(), oldSize) == 0) ::fsync(file.Get());
                // Only a file that holds nobody else's block goes again.
                if (created && oldSize == 0) {
                    struct stat last {};
                    if (::stat(path.c_str(), &last) == 0 && SameFile(last, info)) ::unlink(path.c_str());
                }
            }
        }
        if (!failure.empty()) Fail("write", path, failure);
        if (::close(file.Release()) != 0) Fail("write", path, errno);
        if (created) SyncFolder(FolderOf(path));
        return;
    }
}

void DeleteFilesLocked(const std::string& first, const std::string& second, const LockWait& wait) {
    for (const std::string* path : {&first, &second}) {
        struct stat info {};
        if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Without the folder's lock (a folder that cannot be read) the name still goes.
        const FolderLock folderLock(*path);
        int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) fd = ::open(path->c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        const FileDescriptor file(fd);
        struct stat opened {};
        if (file.Get() >= 0) {
            // An append under way through any name of the file ends first.
            std::string holder;
            if (::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
                !LockFile(file.Get(), *path, opened, wait, holder)) {
                continue;
            }
            struct stat now {};
            if (::stat(path->c_str(), &now) != 0 || !SameFile(now, opened)) continue;
        }
        DeleteFileIfExists(*path);
    }
}

void ReplaceFile(const std::string& path, const std::string& bytes) {
    if (path.empty()) Fail("write", path, ENOENT);
    const WriteSignalsIgnored quiet;
    const std::string target = ResolveLink(path);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        // A device or FIFO would be replaced by a plain file.
        const std::string notRegular = NotRegularReason(existing.st_mode);
        if (!notRegular.empty()) Fail("write", path, notRegular);
        // Rename would get past a read-only file in a writable folder.
        if (NobodyMayWrite(existing)) Fail("write", path, EACCES);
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
