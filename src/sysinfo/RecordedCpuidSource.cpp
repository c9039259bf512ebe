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

// Skips at least one blank; false when there is none.
bool SkipSomeBlanks(const std::string& text, std::size_t& position) {
    const std::size_t before = position;
    SkipBlanks(text, position);
    return position > before;
}

// A line that begins with the word CPUID (any case), after leading blanks,
// is meant as a query and must be exactly one; others are the dump's prose.
// A query is "CPUID", blanks, the leaf in eight hexadecimal digits, a colon
// and optional blanks or blanks alone, then EAX, EBX, ECX and EDX in eight
// digits each, separated by "-" (blanks around it allowed) or by blanks;
// then, after blanks, at most the sub-leaf note "[SL nn]" (two digits),
// and blanks. subLeafNote is the note's number, or -1 without one.
DumpLine ParseDumpLine(const std::string& line, std::uint32_t& leaf, CpuidResult& result, int& subLeafNote) {
    std::size_t position = 0;
    SkipBlanks(line, position);
    static constexpr char Keyword[] = "CPUID";
    for (const char c : std::string_view(Keyword)) {
        if (position >= line.size() || std::toupper(static_cast<unsigned char>(line[position])) != c) {
            return DumpLine::Other;
        }
        ++position;
    }
    if (!SkipSomeBlanks(line, position) || !ParseHex32(line, position, leaf)) return DumpLine::Unreadable;
    if (position < line.size() && line[position] == ':') {
        ++position;
        SkipBlanks(line, position);
    } else if (!SkipSomeBlanks(line, position)) {
        return DumpLine::Unreadable;
    }
    std::uint32_t* const registers[] = {&result.EAX, &result.EBX, &result.ECX, &result.EDX};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            const bool blanks = SkipSomeBlanks(line, position);
            if (position < line.size() && line[position] == '-') {
                ++position;
                SkipBlanks(line, position);
            } else if (!blanks) {
                return DumpLine::Unreadable;
            }
        }
        if (!ParseHex32(line, position, *registers[i])) return DumpLine::Unreadable;
    }
    subLeafNote = -1;
    if (position == line.size()) return DumpLine::Cpuid;
    if (!SkipSomeBlanks(line, position)) return DumpLine::Unreadable;
    if (position == line.size()) return DumpLine::Cpuid;
    static constexpr std::string_view Note = "[SL ";
    if (line.compare(position, Note.size(), Note) != 0) return DumpLine::Unreadable;
    position += Note.size();
    if (position + 3 > line.size() || !IsHex(line[position]) || !IsHex(line[position + 1]) ||
        line[position + 2] != ']') {
        return DumpLine::Unreadable;
    }
    subLeafNote = std::stoi(line.substr(position, 2), nullptr, 16);
    position += 3;
    SkipBlanks(line, position);
    return position == line.size() ? DumpLine::Cpuid : DumpLine::Unreadable;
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
        int subLeafNote = -1;
        switch (ParseDumpLine(line, leaf, result, subLeafNote)) {
            case DumpLine::Other: break;
            case DumpLine::Cpuid: {
                std::vector<CpuidResult>& subLeaves = leaves_[leaf];
                // The note must name the sub-leaf the line's place gives it.
                if (subLeafNote >= 0 && static_cast<std::size_t>(subLeafNote) != subLeaves.size()) {
                    throw MessageError(Named() + " line " + std::to_string(lineNumber) + ": " + Quoted(line) +
                                       " notes sub-leaf " + std::to_string(subLeafNote) + ", but it is line " +
                                       std::to_string(subLeaves.size() + 1) + " of leaf " + Hex8(leaf) +
                                       ", which gives sub-leaf " + std::to_string(subLeaves.size()));
                }
                subLeaves.push_back(result);
                ++recorded_;
                break;
            }
            case DumpLine::Unreadable:
                throw MessageError(
                    Named() + " line " + std::to_string(lineNumber) + ": " + Quoted(line) +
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
        if (!leaves_.count(static_cast<std::uint32_t>(leaf)))
            throw missing(static_cast<std::uint32_t>(leaf), 0, highestStandard);
    }
    // Without a line for 0x80000000 the processor has no extended leaves;
    // one that answers below the extended range does not have them either.
    // A claim past the range's end is no processor's: a reader would take
    // leaves the recording cannot hold.
    const auto extended = leaves_.find(0x80000000);
    if (extended == leaves_.end()) return;
    const std::uint32_t highestExtended = extended->second.front().EAX;
    if (highestExtended > 0x8000FFFF) {
        throw MessageError(Named() + ": leaf 80000000 claims leaves up to " + Hex8(highestExtended) +
                           ", beyond the extended range, which ends at 8000FFFF");
    }
    if (highestExtended <= 0x80000000) return;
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
