// The operating system's version record.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace ostravine {

// Platform identifiers of the record. The first two are the numbers the
// Windows version query reports; Linux is ours, apart from them.
inline constexpr std::uint32_t Windows9xPlatform = 1;
inline constexpr std::uint32_t WindowsNtPlatform = 2;
inline constexpr std::uint32_t LinuxPlatform = 0x100;

struct OsVersionRecord {
    std::uint32_t MajorVersion = 0;
    std::uint32_t MinorVersion = 0;
    std::uint32_t BuildNumber = 0;  // on Linux the kernel's patch level
    std::uint32_t PlatformId = 0;
    std::string ServicePack;  // on Linux the kernel's version text ("#1 SMP ...")
    std::string SystemName;   // on Linux the distribution's name; Windows names come from a table
};

// The running system's record. Raises OsError when the query fails.
OsVersionRecord QueryOsVersion();

// PRETTY_NAME of an os-release file, unquoted; "Linux" when it has none,
// as the file's own format prescribes.
std::string OsReleasePrettyName(std::istream& osRelease);

// Major, minor and patch of a kernel release such as "6.1.0-18-amd64";
// missing numbers are 0.
void ParseKernelRelease(const std::string& release, OsVersionRecord& record);

}  // namespace ostravine
