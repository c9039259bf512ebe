/*
 * Asks Windows for the DNS host name; a failed call gives an empty string.
 */
#include "platform/HostName.h"

#include <windows.h>

namespace ostravine {

std::string HostName() {
    char name[256] = {};
    // Holds the buffer's room going in and the length without the terminator coming out.
    DWORD size = sizeof name;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return std::string();
    return std::string(name, size);
}

}  // namespace ostravine
