// The program's module file name and the version resource read through the
// version library.
#include "platform/ProgramFile.h"

#include <vector>
#include <windows.h>

#include "platform/Errors.h"

namespace ostravine {

// The buffer doubles from 260 characters until the name fits. After 16640 comes 33280, the last
// size tried before the error is raised.
std::string ProgramFilePath() {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        // A successful call may leave the last error as it was, so an old
        // ERROR_INSUFFICIENT_BUFFER would look like a name cut short.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) RaiseLastOsError();
        // A name cut short fills the buffer exactly: try again with more room.
        if (length < path.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return std::string(path.data(), length);
        if (path.size() >= 32768) RaiseOsError(ERROR_INSUFFICIENT_BUFFER);
        path.resize(path.size() * 2);
    }
}

std::string RunningProgramFile() { return ProgramFilePath(); }

std::string ProgramFileName() {
    const std::string path = ProgramFilePath();
    // Either kind of slash ends the directory part; a path without one is returned whole.
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Does not throw on a failed version query: the numbers come back as they were constructed.
FileVersionNumbers ReadProgramFileVersion(const std::string& path) {
    FileVersionNumbers numbers;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return numbers;
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return numbers;
    void* value = nullptr;
    UINT length = 0;
    // The root block holds the fixed version numbers. The returned pointer leads into data, which
    // must outlive its use.
    if (!VerQueryValueA(data.data(), "\\", &value, &length) || value == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
        return numbers;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (fixed->dwSignature != 0xFEEF04BD) return numbers;
    // Each 32-bit field packs two 16-bit numbers: 0x00020005 gives Major 2 and Minor 5.
    numbers.Major = HIWORD(fixed->dwFileVersionMS);
    numbers.Minor = LOWORD(fixed->dwFileVersionMS);
    numbers.Release = HIWORD(fixed->dwFileVersionLS);
    numbers.Build = LOWORD(fixed->dwFileVersionLS);
    return numbers;
}

}  // namespace ostravine
