// Appending under the file's own lock, bounded reading and replacement by
// MoveFileEx, over Windows file handles.
#include "platform/AtomicFile.h"

#include <atomic>
#include <optional>
#include <sstream>
#include <windows.h>
// windows.h names ReplaceFileA so; ours is another function.
#undef ReplaceFile

#include "platform/Errors.h"
#include "platform/Interrupts.h"

namespace ostravine {

namespace {

std::string Reason(DWORD errorCode) {
    char text[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                       nullptr, errorCode, 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() &&
           (reason.back() == ' ' || reason.back() == '.' || reason.back() == '\r' || reason.back() == '\n')) {
        reason.pop_back();
    }
    return reason.empty() ? "System error " + std::to_string(errorCode) : reason;
}

// The path as a message names it: with its folder, also where a run was
// given a name in the current folder, so that the reader knows which one.
// A path from the root of a drive, a drive's own and a device's name (NUL)
// stay as given.
std::string Named(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/' || (path.size() > 1 && path[1] == ':')) return path;
    std::string full(MAX_PATH, '\0');
    DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    return full.rfind("\\\\.\\", 0) == 0 ? path : full;
}

[[noreturn]] void Fail(const char* action, const std::string& path, const std::string& reason) {
    throw MessageError(std::string("Cannot ") + action + " \"" + Named(path) + "\": " + reason);
}

[[noreturn]] void Fail(const char* action, const std::string& path, DWORD errorCode) {
    Fail(action, path, Reason(errorCode));
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Closes on every way out.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (Valid()) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }
    bool Close() {
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

// Why what an open handle refers to is no file to read or write, or empty
// when it is one: consoles, pipes and devices all open like files.
std::string NotRegularReason(HANDLE file) {
    switch (GetFileType(file)) {
        case FILE_TYPE_DISK: return {};
        case FILE_TYPE_PIPE: return "Not a regular file but a pipe";
        case FILE_TYPE_CHAR: return "Not a regular file but a character device";
        default: return "Not a regular file";
    }
}

std::string FolderOf(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return ".";
    if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
    return path.substr(0, separator);
}

std::string NameOf(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Empty when every byte went out, else the reason; a short write is a
// failure too, and the write after it says why.
std::string WriteInFull(HANDLE file, const std::string& bytes, ULONGLONG offset) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, next, chunk, &written, &at)) return Reason(GetLastError());
        if (written < chunk) {
            DWORD more = 0;
            at.Offset = static_cast<DWORD>((offset + written) & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>((offset + written) >> 32);
            if (!WriteFile(file, next + written, chunk - written, &more, &at)) return Reason(GetLastError());
            return "Only " + std::to_string(bytes.size() - left + written) + " of " + std::to_string(bytes.size()) +
                   " bytes written";
        }
        next += written;
        left -= written;
        offset += written;
    }
    return {};
}

// Opens what a name refers to without reading or writing it, to ask what it is.
std::string NotRegularAt(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Device names ("NUL", "CON") have no attributes on some systems.
        FileHandle probe(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
        return probe.Valid() ? NotRegularReason(probe.Get()) : std::string();
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::string("Is a directory");
    FileHandle probe(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    return probe.Valid() ? NotRegularReason(probe.Get()) : std::string();
}

// A named mutex of the session, waited for in short steps so that a long
// wait can be told and given up.
class NamedLock {
public:
    // Waits up to giveUpAfterSeconds; wait->Notice, if any, hears of it after its time.
    NamedLock(const std::string& name, double giveUpAfterSeconds, const LockWait* wait, const std::string& path) {
        mutex_ = CreateMutexA(nullptr, FALSE, name.c_str());
        if (mutex_ == nullptr) {
            error_ = GetLastError();
            return;
        }
        const ULONGLONG start = GetTickCount64();
        bool told = false;
        for (;;) {
            const DWORD waited = WaitForSingleObject(mutex_, 20);
            // An owner that died holding it leaves it abandoned, and ours.
            if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return;
            if (waited != WAIT_TIMEOUT) {
                error_ = GetLastError();
                break;
            }
            const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
            // Told before giving up, however late this thread got to look.
            if (!told && wait != nullptr && seconds >= wait->NoticeAfterSeconds) {
                told = true;
                // Windows does not tell who holds a mutex.
                if (wait->Notice)
                    wait->Notice("Waiting for \"" + Named(path) + "\": its lock is held by another process");
            }
            if (seconds >= giveUpAfterSeconds) {
                timedOut_ = true;
                break;
            }
        }
        CloseHandle(mutex_);
        mutex_ = nullptr;
    }
    ~NamedLock() {
        if (mutex_ != nullptr) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
    }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    bool Held() const { return mutex_ != nullptr; }
    bool TimedOut() const { return timedOut_; }
    // 0 when the lock is held or the wait timed out.
    DWORD Error() const { return error_; }

private:
    HANDLE mutex_ = nullptr;
    DWORD error_ = 0;
    bool timedOut_ = false;
};

// FNV-1a, since a mutex name may hold no backslash.
std::string Hashed(const std::string& text) {
    unsigned long long hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char hex[17];
    snprintf(hex, sizeof hex, "%016llX", hash);
    return hex;
}

// The name of the lock of the folder that holds a name, for creating and
// deleting names in it: made from the folder's full path (case folded, as
// the file system folds it). Empty when the path cannot be made full.
std::string FolderLockName(const std::string& path, DWORD& error) {
    char full[MAX_PATH * 4] = {};
    const DWORD length = GetFullPathNameA(FolderOf(path).c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) {
        error = length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        return {};
    }
    CharLowerBuffA(full, length);
    std::string folder(full, length);
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return "Local\\Ostravine.ResultFolder." + Hashed(folder);
}

// The identity of an open file: its volume and its index there, the same
// for every name (hard links included) by which it is reached.
struct FileIdentity {
    DWORD Volume = 0;
    DWORD IndexHigh = 0;
    DWORD IndexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool IdentityOf(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return false;
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
    return true;
}

// What the name leads to now, opened without access to its content.
bool IdentityAt(const std::string& path, FileIdentity& identity) {
    FileHandle probe(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    return probe.Valid() && IdentityOf(probe.Get(), identity);
}

std::string FileLockName(const FileIdentity& identity) {
    char name[96];
    snprintf(name, sizeof name, "Local\\Ostravine.ResultFile.%08lX.%08lX%08lX",
             static_cast<unsigned long>(identity.Volume), static_cast<unsigned long>(identity.IndexHigh),
             static_cast<unsigned long>(identity.IndexLow));
    return name;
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
    const std::string side = path + ".unappended-" + std::to_string(GetCurrentProcessId());
    try {
        ReplaceFile(side, block);
    } catch (const MessageError& error) {
        throw LockNotTaken(said + "; " + error.what(), block);
    }
    throw LockNotTaken(said + "; the block is in \"" + side + "\"", std::string());
}

}  // namespace

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Fail("read", path, std::string("Is a directory"));
    }
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        if (IsMissing(error)) return false;
        Fail("read", path, error);
    }
    // A pipe or console could keep a read waiting for ever: only files are read.
    const std::string notRegular = NotRegularReason(file.Get());
    if (!notRegular.empty()) Fail("read", path, notRegular);
    const std::string tooLarge = "More than " + std::to_string(maxBytes) + " bytes";
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) Fail("read", path, GetLastError());
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) Fail("read", path, tooLarge);
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) Fail("read", path, GetLastError());
        if (got == 0) break;
        if (content.size() + got > maxBytes) Fail("read", path, tooLarge);
        content.append(buffer, got);
    }
    bytes = std::move(content);
    return true;
}

void RequireRegularFileOrNothing(const std::string& path) {
    const std::string reason = NotRegularAt(path);
    if (!reason.empty()) Fail("write", path, reason);
}

void RequireAppendable(const std::string& path, unsigned long long bytesNeeded) {
    if (path.empty()) Fail("write", path, ERROR_FILE_NOT_FOUND);
    RequireRegularFileOrNothing(path);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        Fail("write", path, ERROR_ACCESS_DENIED);
    }
    const std::string folder = FolderOf(path);
    const DWORD folderAttributes = GetFileAttributesA(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES) Fail("write", path, ERROR_PATH_NOT_FOUND);
    if (!(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) Fail("write", path, ERROR_PATH_NOT_FOUND);
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr) && available.QuadPart < bytesNeeded) {
        Fail("write", path, ERROR_DISK_FULL);
    }
}

void AppendToFile(const std::string& path, const std::string& block, const std::string& lineEnd, const LockWait& wait) {
    if (path.empty()) Fail("write", path, ERROR_FILE_NOT_FOUND);
    constexpr DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A name that changes under us (deleted by -C) between the open and the
    // lock is opened again.
    for (int attempt = 0;; ++attempt) {
        // Refused before opening for writing: opening a device can already do something.
        RequireRegularFileOrNothing(path);
        // Windows refuses to write a read-only file; said here too, so that it
        // holds where the attribute is only emulated (Wine run by root).
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            Fail("write", path, ERROR_ACCESS_DENIED);
        }
        // Only a name that may be created needs the folder's lock.
        std::optional<NamedLock> folderLock;
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            DWORD error = 0;
            const std::string name = FolderLockName(path, error);
            if (name.empty()) Fail("write", path, error);
            folderLock.emplace(name, 1e9, nullptr, path);
            if (!folderLock->Held()) Fail("write", path, folderLock->Error());
        }

        bool readable = true;
        HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, Share, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD openError = GetLastError();
        if (opened == INVALID_HANDLE_VALUE && openError == ERROR_ACCESS_DENIED) {
            readable = false;
            opened =
                CreateFileA(path.c_str(), GENERIC_WRITE, Share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            openError = GetLastError();
        }
        FileHandle file(opened);
        if (!file.Valid()) Fail("write", path, openError);
        const bool created = openError != ERROR_ALREADY_EXISTS;
        const std::string notRegular = NotRegularReason(file.Get());
        if (!notRegular.empty()) Fail("write", path, notRegular);  // swapped in after the check

        FileIdentity identity;
        if (!IdentityOf(file.Get(), identity)) Fail("write", path, GetLastError());
        const NamedLock lock(FileLockName(identity), wait.GiveUpAfterSeconds, &wait, path);
        if (lock.TimedOut()) {
            GiveUpWaiting(path, std::string("another process"), wait, block);
        }
        if (!lock.Held()) Fail("write", path, lock.Error());
        FileIdentity now;
        if (!IdentityAt(path, now) || !(now == identity)) {
            if (attempt < 100) continue;
            Fail("write", path, std::string("The name kept changing while its lock was taken"));
        }

        // The size once the lock is ours: whatever another name added stays.
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file.Get(), &size)) Fail("write", path, GetLastError());
        const auto oldSize = static_cast<ULONGLONG>(size.QuadPart);
        // What cannot be read is taken not to end its line: a CR LF too
        // many is an empty line, a CR LF too few glues two lines together.
        bool needsLineEnd = oldSize > 0 && !readable;
        if (oldSize > 0 && readable) {
            char last = 0;
            DWORD got = 0;
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>((oldSize - 1) & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>((oldSize - 1) >> 32);
            needsLineEnd = !(ReadFile(file.Get(), &last, 1, &got, &at) && got == 1 && (last == '\n' || last == '\r'));
        }
        const std::string data = needsLineEnd ? lineEnd + block : block;
        std::string failure;
        {
            // An interrupt waits from the first byte to the cut-back.
            const InterruptsDeferred whole;
            failure = WriteInFull(file.Get(), data, oldSize);
            if (failure.empty() && !FlushFileBuffers(file.Get())) failure = Reason(GetLastError());
            if (!failure.empty()) {
                LARGE_INTEGER back{};
                back.QuadPart = static_cast<LONGLONG>(oldSize);
                if (SetFilePointerEx(file.Get(), back, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get())) {
                    FlushFileBuffers(file.Get());
                }
                // Only a file that holds nobody else's block goes again.
                if (created && oldSize == 0) {
                    file.Close();
                    DeleteFileA(path.c_str());
                }
            }
        }
        if (!failure.empty()) Fail("write", path, failure);
        if (!file.Close()) Fail("write", path, GetLastError());
        return;
    }
}

void DeleteFilesLocked(const std::string& first, const std::string& second, const LockWait& wait) {
    for (const std::string* path : {&first, &second}) {
        const DWORD attributes = GetFileAttributesA(path->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (!NotRegularAt(*path).empty()) continue;
        // Without the folder's lock the name still goes.
        DWORD error = 0;
        const std::string folderName = FolderLockName(*path, error);
        std::optional<NamedLock> folderLock;
        if (!folderName.empty()) folderLock.emplace(folderName, 1e9, nullptr, *path);
        // An append under way through any name of the file ends first.
        FileIdentity identity;
        if (IdentityAt(*path, identity)) {
            const NamedLock lock(FileLockName(identity), wait.GiveUpAfterSeconds, &wait, *path);
            if (!lock.Held()) continue;
            DeleteFileIfExists(*path);
        } else {
            DeleteFileIfExists(*path);
        }
    }
}

void ReplaceFile(const std::string& path, const std::string& bytes) {
    if (path.empty()) Fail("write", path, ERROR_FILE_NOT_FOUND);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const std::string notRegular = NotRegularAt(path);
        if (!notRegular.empty()) Fail("write", path, notRegular);
        // MoveFileEx would get past a read-only file.
        if (attributes & FILE_ATTRIBUTE_READONLY) Fail("write", path, ERROR_ACCESS_DENIED);
    }

    static std::atomic<unsigned> serial{0};
    const std::string stem = FolderOf(path) + "\\." + NameOf(path).substr(0, 200) + ".";
    std::string temporaryPath;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporaryPath = stem + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++) + ".tmp";
        created =
            CreateFileA(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    FileHandle file(created);
    if (!file.Valid()) Fail("write", path, GetLastError());
    const auto discard = [&](const std::string& reason) {
        if (file.Valid()) file.Close();
        DeleteFileA(temporaryPath.c_str());
        Fail("write", path, reason);
    };
    if (const std::string failure = WriteInFull(file.Get(), bytes, 0); !failure.empty()) discard(failure);
    if (!FlushFileBuffers(file.Get())) discard(Reason(GetLastError()));
    if (!file.Close()) discard(Reason(GetLastError()));
    if (!MoveFileExA(temporaryPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        discard(Reason(GetLastError()));
    }
}

void DeleteFileIfExists(const std::string& path) { DeleteFileA(path.c_str()); }

}  // namespace ostravine
