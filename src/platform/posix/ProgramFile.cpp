// The program file from /proc/self/exe and the version note read from an ELF file.
#include "platform/ProgramFile.h"

#include <cstring>
#include <fstream>
#include <limits>
#include <unistd.h>
#include <vector>

#include "platform/Errors.h"

namespace ostravine {

namespace {

// Anything larger is not one of our notes' regions, whatever the headers say.
constexpr std::uint64_t MaxNoteRegion = 1 << 20;
constexpr std::uint32_t NoteSection = 7;  // SHT_NOTE
constexpr std::uint32_t NoteSegment = 4;  // PT_NOTE

// A bounds-checked view of the file: every read says whether it fitted.
class FileBytes {
public:
    explicit FileBytes(const std::string& path) : file_(path, std::ios::binary) {
        if (file_) {
            file_.seekg(0, std::ios::end);
            const auto end = file_.tellg();
            size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
        }
    }

    bool Read(std::uint64_t offset, std::uint64_t length, std::vector<unsigned char>& bytes) {
        if (!file_ || offset > size_ || length > size_ - offset) return false;
        bytes.resize(static_cast<std::size_t>(length));
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset));
        return length == 0 || file_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    }

private:
    std::ifstream file_;
    std::uint64_t size_ = 0;
};

// Little-endian fields, the only byte order of the x86 ELF files we read.
std::uint64_t Field(const std::vector<unsigned char>& bytes, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
    return value;
}

struct NoteRegion {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t alignment;
};

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

bool FindVersionIn(const std::vector<unsigned char>& notes, std::uint64_t alignment, FileVersionNumbers& version) {
    // Notes are padded to 4 bytes, or to 8 in regions aligned to 8.
    const std::uint64_t padding = alignment == 8 ? 8 : 4;
    constexpr std::uint64_t ownerLength = sizeof VersionNoteOwner;  // with its zero
    std::uint64_t position = 0;
    while (notes.size() - position >= 12) {
        const std::uint64_t nameSize = Field(notes, position, 4);
        const std::uint64_t descriptionSize = Field(notes, position + 4, 4);
        const std::uint64_t type = Field(notes, position + 8, 4);
        const std::uint64_t name = position + 12;
        const std::uint64_t description = AlignUp(name + nameSize, padding);
        const std::uint64_t next = AlignUp(description + descriptionSize, padding);
        if (nameSize > notes.size() || descriptionSize > notes.size() || description + descriptionSize > notes.size()) {
            return false;
        }
        if (type == VersionNoteType && nameSize == ownerLength && descriptionSize >= 8 &&
            std::memcmp(&notes[name], VersionNoteOwner, ownerLength) == 0) {
            const std::uint64_t most = Field(notes, description, 4);
            const std::uint64_t least = Field(notes, description + 4, 4);
            version.Major = static_cast<std::uint32_t>(most >> 16);
            version.Minor = static_cast<std::uint32_t>(most & 0xFFFF);
            version.Release = static_cast<std::uint32_t>(least >> 16);
            version.Build = static_cast<std::uint32_t>(least & 0xFFFF);
            return true;
        }
        if (next >= notes.size()) return false;
        position = next;
    }
    return false;
}

// The note regions named by the section headers, or by the program headers
// when the sections have been stripped away.
std::vector<NoteRegion> NoteRegions(FileBytes& file, const std::vector<unsigned char>& header, bool wide) {
    struct Table {
        std::uint64_t offset, entrySize, count, typeAt, offsetAt, sizeAt, alignAt, width;
        std::uint32_t noteType;
    };
    const Table sections = wide ? Table{Field(header, 0x28, 8), Field(header, 0x3A, 2), Field(header, 0x3C, 2),
                                        0x04, 0x18, 0x20, 0x30, 8, NoteSection}
                                : Table{Field(header, 0x20, 4), Field(header, 0x2E, 2), Field(header, 0x30, 2),
                                        0x04, 0x10, 0x14, 0x20, 4, NoteSection};
    const Table segments = wide ? Table{Field(header, 0x20, 8), Field(header, 0x36, 2), Field(header, 0x38, 2),
                                        0x00, 0x08, 0x20, 0x30, 8, NoteSegment}
                                : Table{Field(header, 0x1C, 4), Field(header, 0x2A, 2), Field(header, 0x2C, 2),
                                        0x00, 0x04, 0x10, 0x1C, 4, NoteSegment};
    std::vector<NoteRegion> regions;
    for (const Table& table : {sections, segments}) {
        if (table.offset == 0 || table.count == 0 || table.entrySize < table.alignAt + table.width) continue;
        std::vector<unsigned char> entries;
        if (!file.Read(table.offset, table.entrySize * table.count, entries)) continue;
        for (std::uint64_t i = 0; i < table.count; ++i) {
            const std::size_t entry = static_cast<std::size_t>(i * table.entrySize);
            if (Field(entries, entry + table.typeAt, 4) != table.noteType) continue;
            regions.push_back({Field(entries, entry + table.offsetAt, table.width),
                               Field(entries, entry + table.sizeAt, table.width),
                               Field(entries, entry + table.alignAt, table.width)});
        }
        if (!regions.empty()) break;
    }
    return regions;
}

}  // namespace

std::string ProgramFilePath() {
    std::vector<char> path(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) RaiseLastOsError();
        if (static_cast<std::size_t>(length) < path.size()) return std::string(path.data(), static_cast<std::size_t>(length));
        path.resize(path.size() * 2);  // possibly cut short: try again with more room
    }
}

std::string ProgramFileName() {
    const std::string path = ProgramFilePath();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileVersionNumbers ReadFileVersionNote(const std::string& path) {
    FileVersionNumbers version;
    FileBytes file(path);
    std::vector<unsigned char> header;
    if (!file.Read(0, 0x40, header) && !file.Read(0, 0x34, header)) return version;
    if (std::memcmp(header.data(), "\x7F" "ELF", 4) != 0 || header[5] != 1) return version;  // little-endian only
    const bool wide = header[4] == 2;
    if (!wide && header[4] != 1) return version;
    if (wide && header.size() < 0x40) return version;
    for (const NoteRegion& region : NoteRegions(file, header, wide)) {
        std::vector<unsigned char> notes;
        if (region.size > MaxNoteRegion || !file.Read(region.offset, region.size, notes)) continue;
        if (FindVersionIn(notes, region.alignment, version)) return version;
    }
    return FileVersionNumbers{};
}

}  // namespace ostravine
