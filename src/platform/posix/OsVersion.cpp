// The version record from uname and the distribution's os-release file.
#include "platform/OsVersion.h"

#include <fstream>
#include <sys/utsname.h>

#include "platform/Errors.h"

namespace ostravine {

OsVersionRecord QueryOsVersion() {
    utsname system{};
    if (uname(&system) != 0) RaiseLastOsError();
    OsVersionRecord record;
    record.PlatformId = LinuxPlatform;
    ParseKernelRelease(system.release, record);
    record.ServicePack = system.version;
    // The file's own rule: /etc first, the vendor's copy when it is absent.
    std::ifstream osRelease("/etc/os-release");
    if (!osRelease) osRelease.open("/usr/lib/os-release");
    record.SystemName = OsReleasePrettyName(osRelease);
    return record;
}

}  // namespace ostravine
