// Appending under a folder lock, bounded reading and replacement by
// MoveFileEx, over Windows file handles.
#include "platform/AtomicFile.h"

#include <atomic>
#include <windows.h>
// windows.h names ReplaceFileA so; ours is another function.
#undef ReplaceFile

#include "platform/Errors.h"

namespace ostravine {

namespace {

std::string Reason(DWORD errorCode) {
    char text[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                       nullptr, errorCode, 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.' || reason.back() == '\r' ||
                               reason.back() == '\n')) {
        reason.pop_back();
    }
    return reason.empty() ? "System error " + std::to_string(errorCode) : reason;
}

[[noreturn]] void Fail(const char* action, const std::string& path, const std::string& reason) {
    throw MessageError(std::string("Cannot ") + action + " \"" + path + "\": " + reason);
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

bool WriteAll(HANDLE file, const std::string& bytes, ULONGLONG offset) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, next, chunk, &written, &at) || written == 0) return false;
        next += written;
        left -= written;
        offset += written;
    }
    return true;
}

// Opens what a name refers to without reading or writing it, to ask what it is.
std::string NotRegularAt(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Device names ("NUL", "CON") have no attributes on some systems.
        FileHandle probe(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
        return probe.Valid() ? NotRegularReason(probe.Get()) : std::string();
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::string("Is a directory");
    FileHandle probe(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    return probe.Valid() ? NotRegularReason(probe.Get()) : std::string();
}

// The exclusive lock of the folder that holds a name. A folder cannot be
// locked with LockFileEx, so the lock is a named mutex of the session whose
// name is made from the folder's full path (case folded, as the file system
// folds it): every writer meets the same lock, -C included, and nothing is
// left behind in the folder.
class FolderLock {
public:
    explicit FolderLock(const std::string& path) {
        char full[MAX_PATH * 4] = {};
        const DWORD length = GetFullPathNameA(FolderOf(path).c_str(), sizeof full, full, nullptr);
        if (length == 0 || length >= sizeof full) {
            error_ = length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
            return;
        }
        CharLowerBuffA(full, length);
        std::string folder(full, length);
        while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        // FNV-1a of the folder, since a mutex name may hold no backslash.
        unsigned long long hash = 14695981039346656037ull;
        for (const unsigned char c : folder) {
            hash = (hash ^ c) * 1099511628211ull;
        }
        char name[64];
        snprintf(name, sizeof name, "Local\\Ostravine.ResultFolder.%016llX", hash);
        mutex_ = CreateMutexA(nullptr, FALSE, name);
        if (mutex_ == nullptr) {
            error_ = GetLastError();
            return;
        }
        const DWORD waited = WaitForSingleObject(mutex_, INFINITE);
        // An owner that died holding it leaves it abandoned, and ours.
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            error_ = waited == WAIT_FAILED ? GetLastError() : ERROR_TIMEOUT;
            CloseHandle(mutex_);
            mutex_ = nullptr;
        }
    }
    ~FolderLock() {
        if (mutex_ != nullptr) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // 0 when the lock is held.
    DWORD Error() const { return error_; }

private:
    HANDLE mutex_ = nullptr;
    DWORD error_ = 0;
};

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

void AppendToFile(const std::string& path, const std::string& block, const std::string& lineEnd) {
    if (path.empty()) Fail("write", path, ERROR_FILE_NOT_FOUND);
    const FolderLock lock(path);
    if (lock.Error() != 0) Fail("write", path, lock.Error());
    // Refused before opening for writing: opening a device can already do something.
    RequireRegularFileOrNothing(path);
    // Windows refuses to write a read-only file; said here too, so that it
    // holds where the attribute is only emulated (Wine run by root).
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        Fail("write", path, ERROR_ACCESS_DENIED);
    }

    constexpr DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    bool readable = true;
    HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, Share, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD openError = GetLastError();
    if (opened == INVALID_HANDLE_VALUE && openError == ERROR_ACCESS_DENIED) {
        readable = false;
        opened = CreateFileA(path.c_str(), GENERIC_WRITE, Share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        openError = GetLastError();
    }
    FileHandle file(opened);
    if (!file.Valid()) Fail("write", path, openError);
    const bool created = openError != ERROR_ALREADY_EXISTS;
    const std::string notRegular = NotRegularReason(file.Get());
    if (!notRegular.empty()) Fail("write", path, notRegular);  // swapped in after the check

    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) Fail("write", path, GetLastError());
    const auto oldSize = static_cast<ULONGLONG>(size.QuadPart);
    bool needsLineEnd = false;
    if (oldSize > 0 && readable) {
        char last = 0;
        DWORD got = 0;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((oldSize - 1) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>((oldSize - 1) >> 32);
        needsLineEnd = !(ReadFile(file.Get(), &last, 1, &got, &at) && got == 1 && (last == '\n' || last == '\r'));
    }
    const std::string data = needsLineEnd ? lineEnd + block : block;
    if (!WriteAll(file.Get(), data, oldSize) || !FlushFileBuffers(file.Get())) {
        const DWORD error = GetLastError();
        if (created) {
            file.Close();
            DeleteFileA(path.c_str());
        } else {
            LARGE_INTEGER back{};
            back.QuadPart = static_cast<LONGLONG>(oldSize);
            if (SetFilePointerEx(file.Get(), back, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get())) {
                FlushFileBuffers(file.Get());
            }
        }
        Fail("write", path, error);
    }
    if (!file.Close()) Fail("write", path, GetLastError());
}

void DeleteFilesLocked(const std::string& first, const std::string& second) {
    for (const std::string* path : {&first, &second}) {
        // Without the lock the name still goes.
        const FolderLock lock(*path);
        if (FileExists(*path)) DeleteFileIfExists(*path);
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
        created = CreateFileA(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    FileHandle file(created);
    if (!file.Valid()) Fail("write", path, GetLastError());
    const auto discard = [&](DWORD errorCode) {
        if (file.Valid()) file.Close();
        DeleteFileA(temporaryPath.c_str());
        Fail("write", path, errorCode);
    };
    if (!WriteAll(file.Get(), bytes, 0)) discard(GetLastError());
    if (!FlushFileBuffers(file.Get())) discard(GetLastError());
    if (!file.Close()) discard(GetLastError());
    if (!MoveFileExA(temporaryPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        discard(GetLastError());
    }
}

void DeleteFileIfExists(const std::string& path) { DeleteFileA(path.c_str()); }

}  // namespace ostravine
