// A processor recorded as a CPUID dump, replayed as a CPUID source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "sysinfo/CpuidSource.h"

namespace ostravine {

// A processor recorded as lines "CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF"
// (leaf: EAX-EBX-ECX-EDX in hexadecimal, as public CPUID dump collections
// write them; also with a tab or blanks after the leaf, without the colon,
// or with the registers separated by blanks; then at most the sub-leaf note
// " [SL nn]"; lines end in CR LF, LF or CR). A leaf on several lines gives
// sub-leaves 0, 1, 2, ... in order; lines that do not begin with "CPUID"
// are ignored; a leaf or sub-leaf that is not recorded reads as zeros.
class RecordedCpuidSource : public CpuidSource {
public:
    // A line that begins with "CPUID" (any case, after blanks) and is not
    // exactly one query, or whose note names another sub-leaf than its
    // place gives, raises MessageError naming the line by its number; name
    // (the file) heads the message.
    explicit RecordedCpuidSource(std::istream& dump);
    RecordedCpuidSource(const std::string& text, const std::string& name);
    // Raises MessageError for a missing file, a folder, a file over 16 MiB
    // or an unreadable line, each naming the file.
    static RecordedCpuidSource FromFile(const std::string& path);

    // Raises MessageError naming the leaf when the recording cannot identify
    // a processor: no leaf 0, a leaf 0 that claims no leaf 1, a leaf
    // 0x80000000 that claims leaves past 0x8000FFFF, or a leaf missing
    // inside the range that leaf 0 or leaf 0x80000000 claims.
    void RequireComplete() const;

    CpuidResult Query(std::uint32_t leaf, std::uint32_t subLeaf) override;
    // Number of CPUID lines read; 0 means the text was no dump at all.
    std::size_t RecordedQueries() const { return recorded_; }

private:
    std::string Named() const;

    std::string name_;
    std::map<std::uint32_t, std::vector<CpuidResult>> leaves_;
    std::size_t recorded_ = 0;
};

}  // namespace ostravine
