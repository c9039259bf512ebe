// The version note read back from an ELF file, through the format's own definitions.
#include "platform/ProgramFile.h"

#include <elf.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace ostravine {

namespace {

// Anything larger is not one of our notes' regions, whatever the headers say.
constexpr std::uint64_t MaxNoteRegion = 1 << 20;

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

// A structure of the format from the bytes at offset. Only little-endian
// files are read, on an x86 host, so the bytes are the structure. An entry
// shorter than the structure (the file gives its own entry size) leaves the
// rest zero.
template <class T>
T Take(const std::vector<unsigned char>& bytes, std::size_t offset, std::size_t length = sizeof(T)) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, std::min(length, sizeof(T)));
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
    // Notes are padded to 4 bytes, or to 8 in regions aligned to 8. The note
    // header has 32-bit fields in both classes.
    const std::uint64_t padding = alignment == 8 ? 8 : 4;
    constexpr std::uint64_t ownerLength = sizeof VersionNoteOwner;  // with its zero
    std::uint64_t position = 0;
    while (notes.size() - position >= sizeof(Elf32_Nhdr)) {
        const auto header = Take<Elf32_Nhdr>(notes, static_cast<std::size_t>(position));
        const std::uint64_t nameSize = header.n_namesz;
        const std::uint64_t descriptionSize = header.n_descsz;
        const std::uint64_t name = position + sizeof(Elf32_Nhdr);
        const std::uint64_t description = AlignUp(name + nameSize, padding);
        const std::uint64_t next = AlignUp(description + descriptionSize, padding);
        if (nameSize > notes.size() || descriptionSize > notes.size() || description + descriptionSize > notes.size()) {
            return false;
        }
        if (header.n_type == VersionNoteType && nameSize == ownerLength && descriptionSize >= 8 &&
            std::memcmp(&notes[static_cast<std::size_t>(name)], VersionNoteOwner, ownerLength) == 0) {
            const auto most = Take<std::uint32_t>(notes, static_cast<std::size_t>(description));
            const auto least = Take<std::uint32_t>(notes, static_cast<std::size_t>(description + 4));
            version.Major = most >> 16;
            version.Minor = most & 0xFFFF;
            version.Release = least >> 16;
            version.Build = least & 0xFFFF;
            return true;
        }
        if (next >= notes.size()) return false;
        position = next;
    }
    return false;
}

// The note regions of one table. An entry must hold at least the fields
// read, up to the alignment; describe gives an entry's type and region.
template <class Entry, class Describe>
void AddNoteRegions(FileBytes& file, std::uint64_t tableOffset, std::uint64_t entrySize, std::uint64_t count,
                    std::uint64_t needed, std::uint32_t noteType, Describe describe, std::vector<NoteRegion>& regions) {
    if (tableOffset == 0 || count == 0 || entrySize < needed) return;
    std::vector<unsigned char> entries;
    if (!file.Read(tableOffset, entrySize * count, entries)) return;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto entry =
            Take<Entry>(entries, static_cast<std::size_t>(i * entrySize), static_cast<std::size_t>(entrySize));
        const auto [type, region] = describe(entry);
        if (type == noteType) regions.push_back(region);
    }
}

struct Elf32Class {
    using Header = Elf32_Ehdr;
    using Section = Elf32_Shdr;
    using Segment = Elf32_Phdr;
};

struct Elf64Class {
    using Header = Elf64_Ehdr;
    using Section = Elf64_Shdr;
    using Segment = Elf64_Phdr;
};

// The note regions named by the section headers, or by the program headers
// when the sections have been stripped away.
template <class Class>
std::vector<NoteRegion> NoteRegions(FileBytes& file, const typename Class::Header& header) {
    using Section = typename Class::Section;
    using Segment = typename Class::Segment;
    std::vector<NoteRegion> regions;
    AddNoteRegions<Section>(
        file, header.e_shoff, header.e_shentsize, header.e_shnum,
        offsetof(Section, sh_addralign) + sizeof(Section::sh_addralign), SHT_NOTE,
        [](const Section& s) {
            return std::pair{s.sh_type, NoteRegion{s.sh_offset, s.sh_size, s.sh_addralign}};
        },
        regions);
    if (!regions.empty()) return regions;
    AddNoteRegions<Segment>(
        file, header.e_phoff, header.e_phentsize, header.e_phnum, offsetof(Segment, p_align) + sizeof(Segment::p_align),
        PT_NOTE,
        [](const Segment& p) {
            return std::pair{p.p_type, NoteRegion{p.p_offset, p.p_filesz, p.p_align}};
        },
        regions);
    return regions;
}

}  // namespace

FileVersionNumbers ReadProgramFileVersion(const std::string& path) {
    FileVersionNumbers version;
    FileBytes file(path);
    std::vector<unsigned char> header;
    if (!file.Read(0, sizeof(Elf64_Ehdr), header) && !file.Read(0, sizeof(Elf32_Ehdr), header)) return version;
    if (std::memcmp(header.data(), ELFMAG, SELFMAG) != 0 || header[EI_DATA] != ELFDATA2LSB) return version;
    std::vector<NoteRegion> regions;
    if (header[EI_CLASS] == ELFCLASS64) {
        if (header.size() < sizeof(Elf64_Ehdr)) return version;
        regions = NoteRegions<Elf64Class>(file, Take<Elf64_Ehdr>(header, 0));
    } else if (header[EI_CLASS] == ELFCLASS32) {
        regions = NoteRegions<Elf32Class>(file, Take<Elf32_Ehdr>(header, 0));
    } else {
        return version;
    }
    for (const NoteRegion& region : regions) {
        std::vector<unsigned char> notes;
        if (region.size > MaxNoteRegion || !file.Read(region.offset, region.size, notes)) continue;
        if (FindVersionIn(notes, region.alignment, version)) return version;
    }
    return FileVersionNumbers{};
}

}  // namespace ostravine
