// The version record as GetVersionExA fills it. The program's manifest
// names the Windows versions it knows, so that a newer Windows reports its
// own numbers rather than those of the newest one the manifest names.
#include "platform/OsVersion.h"

#include <windows.h>

#include "platform/Errors.h"

namespace ostravine {

OsVersionRecord QueryOsVersion() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;  // 148
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&info)) RaiseLastOsError();
#pragma GCC diagnostic pop
    OsVersionRecord record;
    record.MajorVersion = info.dwMajorVersion;
    record.MinorVersion = info.dwMinorVersion;
    record.BuildNumber = info.dwBuildNumber;
    record.PlatformId = info.dwPlatformId;
    info.szCSDVersion[sizeof info.szCSDVersion - 1] = '\0';
    record.ServicePack = info.szCSDVersion;
    return record;
}

}  // namespace ostravine
