// The parts of the version record that are text: os-release and the kernel release.
#include "platform/OsVersion.h"

#include <charconv>
#include <string_view>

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
    for (std::uint32_t* field : fields) *field = 0;
    const char* position = release.data();
    const char* const end = release.data() + release.size();
    for (std::uint32_t* field : fields) {
        // A number too large for the field leaves it 0 and is passed over.
        const auto [after, error] = std::from_chars(position, end, *field);
        if (error == std::errc::invalid_argument) return;
        if (error == std::errc::result_out_of_range) *field = 0;
        if (after == end || *after != '.') return;
        position = after + 1;
    }
}

}  // namespace ostravine
