// The version record from uname and the distribution's os-release file.
#include "platform/OsVersion.h"

#include <string_view>
#include <fstream>
#include <sys/utsname.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

// The shell-like quoting that os-release allows: one pair of single or
// double quotes, and backslash escapes inside double quotes.
std::string Unquote(const std::string& value) {
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front()) {
        return value;
    }
    const char quote = value.front();
    std::string text;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
        text += value[i];
    }
    return text;
}

std::uint32_t LeadingNumber(const std::string& text, std::size_t& position) {
    std::uint32_t number = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        number = number * 10 + static_cast<std::uint32_t>(text[position] - '0');
        ++position;
    }
    return number;
}

}  // namespace

std::string OsReleasePrettyName(std::istream& osRelease) {
    constexpr std::string_view key = "PRETTY_NAME=";
    std::string line;
    std::string name = "Linux";
    while (std::getline(osRelease, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size(), key) == 0) name = Unquote(line.substr(key.size()));
    }
    return name;
}

void ParseKernelRelease(const std::string& release, OsVersionRecord& record) {
    std::uint32_t* const fields[] = {&record.MajorVersion, &record.MinorVersion, &record.BuildNumber};
    std::size_t position = 0;
    for (std::uint32_t* field : fields) *field = 0;
    for (std::uint32_t* field : fields) {
        if (position >= release.size() || release[position] < '0' || release[position] > '9') return;
        *field = LeadingNumber(release, position);
        if (position >= release.size() || release[position] != '.') return;
        ++position;
    }
}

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
