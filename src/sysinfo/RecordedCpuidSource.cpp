// Reading a CPUID dump, line by line, into recorded leaves and sub-leaves.
#include "sysinfo/RecordedCpuidSource.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/TextLines.h"

namespace ostravine {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void SkipBlanks(const std::string& text, std::size_t& position) {
    while (position < text.size() && IsBlank(text[position])) ++position;
}

// Exactly eight hexadecimal digits, not followed by a ninth.
bool ParseHex32(const std::string& text, std::size_t& position, std::uint32_t& value) {
    constexpr std::size_t Digits = 8;
    const std::size_t end = position + Digits;
    if (end > text.size() || (end < text.size() && IsHex(text[end]))) return false;
    const char* const first = text.data() + position;
    const auto [after, error] = std::from_chars(first, first + Digits, value, 16);
    if (error != std::errc() || after != first + Digits) return false;
    position = end;
    return true;
}

enum class DumpLine { Other, Cpuid, Unreadable };

// A line that begins with the word CPUID (any case) and a number, after
// leading blanks, is meant as a query; others are the dump's prose. The
// layouts of the public collections: "CPUID 00000001: EAX-EBX-ECX-EDX",
// with a tab or several blanks after the leaf, with or without the colon,
// registers separated by "-" or by blanks; anything after the registers
// and a blank (a sub-leaf note) is ignored.
DumpLine ParseDumpLine(const std::string& line, std::uint32_t& leaf, CpuidResult& result) {
    std::size_t position = 0;
    SkipBlanks(line, position);
    static constexpr char Keyword[] = "CPUID";
    for (const char c : std::string_view(Keyword)) {
        if (position >= line.size() || std::toupper(static_cast<unsigned char>(line[position])) != c) {
            return DumpLine::Other;
        }
        ++position;
    }
    const std::size_t afterKeyword = position;
    SkipBlanks(line, position);
    if (position == afterKeyword || position >= line.size() || !IsHex(line[position])) return DumpLine::Other;
    std::size_t numberEnd = position;
    while (numberEnd < line.size() && IsHex(line[numberEnd])) ++numberEnd;
    if (numberEnd < line.size() && line[numberEnd] != ':' && !IsBlank(line[numberEnd])) return DumpLine::Other;

    if (!ParseHex32(line, position, leaf)) return DumpLine::Unreadable;
    const bool colon = position < line.size() && line[position] == ':';
    if (colon) ++position;
    const std::size_t beforeRegisters = position;
    SkipBlanks(line, position);
    if (!colon && position == beforeRegisters) return DumpLine::Unreadable;
    std::uint32_t* const registers[] = {&result.EAX, &result.EBX, &result.ECX, &result.EDX};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            const std::size_t beforeSeparator = position;
            SkipBlanks(line, position);
            const bool dash = position < line.size() && line[position] == '-';
            if (dash) {
                ++position;
                SkipBlanks(line, position);
            } else if (position == beforeSeparator) {
                return DumpLine::Unreadable;
            }
        }
        if (!ParseHex32(line, position, *registers[i])) return DumpLine::Unreadable;
    }
    return position >= line.size() || IsBlank(line[position]) ? DumpLine::Cpuid : DumpLine::Unreadable;
}

std::string Hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// A line as a message shows it: a long one is cut.
std::string Quoted(const std::string& line) {
    constexpr std::size_t Shown = 80;
    return "\"" + (line.size() > Shown ? line.substr(0, Shown) + "..." : line) + "\"";
}

// Dumps of public collections are some kilobytes; this leaves room for
// machines with hundreds of processors and stops a device that never ends.
constexpr std::size_t MaxDumpBytes = 16u << 20;

}  // namespace

RecordedCpuidSource::RecordedCpuidSource(std::istream& dump)
    : RecordedCpuidSource(std::string(std::istreambuf_iterator<char>(dump), {}), std::string()) {}

RecordedCpuidSource::RecordedCpuidSource(const std::string& text, const std::string& name) : name_(name) {
    std::size_t lineNumber = 0;
    for (const std::string& line : SplitLines(text)) {
        ++lineNumber;
        std::uint32_t leaf = 0;
        CpuidResult result{};
        switch (ParseDumpLine(line, leaf, result)) {
            case DumpLine::Other: break;
            case DumpLine::Cpuid:
                leaves_[leaf].push_back(result);
                ++recorded_;
                break;
            case DumpLine::Unreadable:
                throw MessageError(Named() + " line " + std::to_string(lineNumber) + ": " + Quoted(line) +
                                   " is no CPUID line of the form \"CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF\"");
        }
    }
}

std::string RecordedCpuidSource::Named() const { return name_.empty() ? "The CPUID dump" : "\"" + name_ + "\""; }

RecordedCpuidSource RecordedCpuidSource::FromFile(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text, MaxDumpBytes)) {
        throw MessageError("Cannot read the CPUID dump \"" + path + "\": " + std::strerror(ENOENT));
    }
    return RecordedCpuidSource(text, path);
}

void RecordedCpuidSource::RequireComplete() const {
    const auto missing = [this](std::uint32_t leaf, std::uint32_t claimedBy, std::uint32_t highest) {
        return MessageError(Named() + " has no line for leaf " + Hex8(leaf) + ", which leaf " + Hex8(claimedBy) +
                            " claims (highest leaf " + Hex8(highest) + ")");
    };
    const auto standard = leaves_.find(0);
    if (standard == leaves_.end()) throw MessageError(Named() + " has no line for leaf 00000000");
    const std::uint32_t highestStandard = standard->second.front().EAX;
    if (highestStandard == 0) {
        throw MessageError(Named() + ": leaf 00000000 claims no leaf 00000001, which identifies the processor");
    }
    // Stops at the first gap, so an absurd claim costs nothing.
    for (std::uint64_t leaf = 1; leaf <= highestStandard; ++leaf) {
        if (!leaves_.count(static_cast<std::uint32_t>(leaf))) throw missing(static_cast<std::uint32_t>(leaf), 0, highestStandard);
    }
    // Without a line for 0x80000000 the processor has no extended leaves;
    // one that answers outside the extended range does not have them either.
    const auto extended = leaves_.find(0x80000000);
    if (extended == leaves_.end()) return;
    const std::uint32_t highestExtended = extended->second.front().EAX;
    if (highestExtended <= 0x80000000 || highestExtended > 0x8000FFFF) return;
    for (std::uint32_t leaf = 0x80000001; leaf <= highestExtended; ++leaf) {
        if (!leaves_.count(leaf)) throw missing(leaf, 0x80000000, highestExtended);
    }
}

CpuidResult RecordedCpuidSource::Query(std::uint32_t leaf, std::uint32_t subLeaf) {
    const auto found = leaves_.find(leaf);
    if (found == leaves_.end() || subLeaf >= found->second.size()) return CpuidResult{};
    return found->second[subLeaf];
}

}  // namespace ostravine
