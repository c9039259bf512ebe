/*
 * Asks the system for the host name, giving empty text on failure.
 */
#include "platform/HostName.h"

#include <unistd.h>

namespace ostravine {

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

}  // namespace ostravine
