// What a shared object of candidates holds, read from its bytes before it is loaded.
#include "kernels/CandidateObject.h"

#include <elf.h>

#include <cstring>
#include <string_view>

#include "platform/Compiler.h"
#include "platform/Errors.h"

namespace ostravine {

namespace {

#if OSTRAVINE_I386
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Shdr = Elf32_Shdr;
using Sym = Elf32_Sym;
using Dyn = Elf32_Dyn;
constexpr unsigned char OwnClass = ELFCLASS32;
constexpr std::uint16_t OwnMachine = EM_386;
inline unsigned char SymbolType(unsigned char info) { return ELF32_ST_TYPE(info); }
inline unsigned char SymbolBinding(unsigned char info) { return ELF32_ST_BIND(info); }
inline unsigned char SymbolVisibility(unsigned char other) { return ELF32_ST_VISIBILITY(other); }
#else
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Shdr = Elf64_Shdr;
using Sym = Elf64_Sym;
using Dyn = Elf64_Dyn;
// Class and machine are both needed to tell the ABI: x32 objects carry the same machine number as
// these but are of the 32-bit class.
constexpr unsigned char OwnClass = ELFCLASS64;
constexpr std::uint16_t OwnMachine = EM_X86_64;
// st_info packs two values: 0x12 has the type 2 (STT_FUNC) in its low four bits and the binding 1
// (STB_GLOBAL) in its high four.
inline unsigned char SymbolType(unsigned char info) { return ELF64_ST_TYPE(info); }
inline unsigned char SymbolBinding(unsigned char info) { return ELF64_ST_BIND(info); }
inline unsigned char SymbolVisibility(unsigned char other) { return ELF64_ST_VISIBILITY(other); }
#endif

// Compared with whole section names; an object without a section of exactly this name yields no
// extent table.
constexpr const char* ExtentSectionName = "ostravine_kernel_extents";

// The ABI an ELF header names, in the words the messages use.
std::string AbiOf(unsigned char elfClass, std::uint16_t machine) {
    if (elfClass == ELFCLASS64 && machine == EM_X86_64) return "x86-64 (64-bit x86)";
    if (elfClass == ELFCLASS32 && machine == EM_386) return "i386 (32-bit x86)";
    if (elfClass == ELFCLASS32 && machine == EM_X86_64) return "x32 (32-bit pointers on x86-64)";
    // Any other pair is told by number: the 64-bit class with machine 183 gives "64-bit machine
    // number 183".
    return std::string(elfClass == ELFCLASS64   ? "64-bit"
                       : elfClass == ELFCLASS32 ? "32-bit"
                                                : "unknown-class") +
           " machine number " + std::to_string(machine);
}

// Being noreturn, it can end a failed check in a function that must return a value. The text
// follows on from the file's name, like the other messages here.
[[noreturn]] void Malformed(const std::string& what) {
    throw MessageError("is no well-formed shared object (" + what + ")");
}

// Every read is checked against the file's end: the bytes are anyone's.
class Image {
public:
    // Keeps only a view, so the bytes must outlive the Image. What Read and Text return are copies
    // and do not depend on it.
    explicit Image(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    template <class T>
    T Read(std::uint64_t offset, const char* what) const {
        // Written as a subtraction because offset + sizeof(T) could wrap for a huge offset; the
        // first test keeps the subtraction from wrapping. With 100 bytes and a 64-byte header at
        // offset 40, 60 bytes are left and the read is refused.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) Malformed(what);
        T value;
        // Copied bytewise because an offset from the file need not be aligned for T.
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }
    // A text that ends inside the section at [start, start + size).
    std::string Text(std::uint64_t start, std::uint64_t size, std::uint64_t index, const char* what) const {
        // Once these hold, the section lies inside the file and size - index is at least 1, so the
        // search below has a byte to look at.
        if (start > bytes_.size() || size > bytes_.size() - start || index >= size) Malformed(what);
        const auto* first = reinterpret_cast<const char*>(bytes_.data() + start + index);
        // The search stops at the section's end, not the file's. In a section of the 5 bytes
        // \0foo\0, index 1 searches 4 bytes, finds the zero at index 4 and gives "foo".
        const void* end = std::memchr(first, '\0', static_cast<std::size_t>(size - index));
        if (end == nullptr) Malformed(what);
        return std::string(first, static_cast<const char*>(end));
    }

private:
    std::span<const unsigned char> bytes_;
};

}  // namespace

const char* ProgramAbiName() { return OSTRAVINE_I386 ? "i386 (32-bit x86)" : "x86-64 (64-bit x86)"; }

// Compares the four magic bytes. A shorter file, even an empty one, is simply not ELF, and
// LoadCandidateFile then hands it to the assembler.
bool LooksLikeElf(std::span<const unsigned char> bytes) {
    return bytes.size() >= SELFMAG && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0;
}

// Only reads bytes: no code of the object runs here. The checks go from the identification bytes
// to the header, the segments and then the sections, since each step tells how to read the next.
// The addresses returned are relative to the load base, which the caller adds.
CandidateObjectFacts ReadCandidateObject(std::span<const unsigned char> bytes) {
    // 16 identification bytes, then two bytes of type and two of machine: 20 bytes are enough to
    // name a foreign ABI before a header of our own layout is read.
    if (!LooksLikeElf(bytes) || bytes.size() < EI_NIDENT + 4) Malformed("no ELF header");
    const unsigned char elfClass = bytes[EI_CLASS];
    // The machine field lies at the same place in both classes.
    std::uint16_t machine = 0;
    std::memcpy(&machine, bytes.data() + EI_NIDENT + 2, sizeof machine);
    // The fields are copied as they lie, which gives the right values only when the file's byte
    // order is that of x86.
    if (bytes[EI_DATA] != ELFDATA2LSB) Malformed("not little-endian");
    if (elfClass != OwnClass || machine != OwnMachine) {
        throw MessageError("is an object for " + AbiOf(elfClass, machine) + "; this program is the " +
                           ProgramAbiName() + " one and loads only objects for " + ProgramAbiName());
    }
    const Image image(bytes);
    // The class is known to be ours by now, so this layout fits. Read checks the length again, as
    // a full header is longer than the 20 bytes tested above.
    const auto header = image.Read<Ehdr>(0, "ELF header");
    // An unlinked object file gets its own message, because it only lacks the link step.
    if (header.e_type != ET_DYN) {
        throw MessageError(header.e_type == ET_REL ? "is an object file, not a shared object: link it with -shared"
                                                   : "is no shared object: build it with -shared");
    }

    bool stackNoted = false;
    CandidateObjectFacts facts;
    // The loop steps by sizeof(Phdr), so another entry size would misplace every entry after the
    // first. With no entries the size does not matter, and the missing stack note refuses the
    // object below.
    if (header.e_phentsize != sizeof(Phdr) && header.e_phnum != 0) Malformed("program header size");
    for (std::uint32_t i = 0; i < header.e_phnum; ++i) {
        const auto segment = image.Read<Phdr>(header.e_phoff + std::uint64_t{i} * sizeof(Phdr), "program headers");
        if (segment.p_type == PT_GNU_STACK) {
            stackNoted = true;
            if (segment.p_flags & PF_X) throw MessageError("asks for an executable stack");
        }
        // Only noted here; LoadCandidateFile refuses an object without it, after it has looked for
        // candidates and the extent table.
        if (segment.p_type == PT_GNU_EH_FRAME) facts.UnwindTable = true;
    }
    // Without the note the loader would make the whole process's stack executable.
    if (!stackNoted) throw MessageError("asks for an executable stack (it has no GNU-stack note)");

    // A count of zero is refused too: the symbols and the extent table are found through the
    // section headers alone.
    if (header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0) Malformed("section headers");
    std::vector<Shdr> sections;
    // All headers are read before any reference into the vector is taken, as growing it would
    // leave such references dangling.
    for (std::uint32_t i = 0; i < header.e_shnum; ++i) {
        sections.push_back(image.Read<Shdr>(header.e_shoff + std::uint64_t{i} * sizeof(Shdr), "section headers"));
    }
    // For dynamic sections and symbol tables, sh_link is the index of the string table that holds
    // their names. It comes from the file, so it is checked before use.
    const auto linked = [&sections](const Shdr& section) -> const Shdr& {
        if (section.sh_link >= sections.size()) Malformed("section link");
        return sections[section.sh_link];
    };
    if (header.e_shstrndx >= sections.size()) Malformed("section names");
    const Shdr& names = sections[header.e_shstrndx];

    for (const Shdr& section : sections) {
        if (section.sh_type == SHT_DYNAMIC) {
            const Shdr& strings = linked(section);
            // Takes whole entries only: with 16-byte entries, a section of 40 bytes gives those at
            // 0 and 16. DT_NULL ends the list earlier, whatever follows it.
            for (std::uint64_t at = 0; at + sizeof(Dyn) <= section.sh_size; at += sizeof(Dyn)) {
                const auto entry = image.Read<Dyn>(section.sh_offset + at, "dynamic section");
                if (entry.d_tag == DT_NULL) break;
                // Finding what it needs would search paths that the
                // environment sets; a candidate needs nothing.
                if (entry.d_tag == DT_NEEDED) {
                    const std::string library =
                        image.Text(strings.sh_offset, strings.sh_size, entry.d_un.d_val, "library name");
                    throw MessageError("needs the library \"" + library +
                                       "\"; a candidate object needs none: link it with -nostdlib");
                }
            }
        } else if (section.sh_type == SHT_DYNSYM) {
            const Shdr& strings = linked(section);
            // Starts at the second entry, because the first of an ELF symbol table is reserved and
            // names nothing. With 24-byte symbols, a section of 72 bytes gives those at 24 and 48.
            for (std::uint64_t at = sizeof(Sym); at + sizeof(Sym) <= section.sh_size; at += sizeof(Sym)) {
                const auto symbol = image.Read<Sym>(section.sh_offset + at, "symbol table");
                const unsigned char binding = SymbolBinding(symbol.st_info);
                // Keeps functions that the object defines and exports. Undefined symbols are
                // imports, and local, hidden or internal ones cannot be seen from outside;
                // protected ones can, so they count.
                if (symbol.st_shndx == SHN_UNDEF || SymbolType(symbol.st_info) != STT_FUNC ||
                    (binding != STB_GLOBAL && binding != STB_WEAK) ||
                    (SymbolVisibility(symbol.st_other) != STV_DEFAULT &&
                     SymbolVisibility(symbol.st_other) != STV_PROTECTED)) {
                    continue;
                }
                facts.Routines.push_back({image.Text(strings.sh_offset, strings.sh_size, symbol.st_name, "symbol name"),
                                          static_cast<std::uintptr_t>(symbol.st_value)});
            }
        }
        if (section.sh_type != SHT_NULL &&
            image.Text(names.sh_offset, names.sh_size, section.sh_name, "section name") == ExtentSectionName) {
            // The caller reads the table in memory after loading, so the section must be one that
            // is loaded (SHF_ALLOC) and that has its contents in the file (SHT_PROGBITS).
            if (section.sh_type != SHT_PROGBITS || !(section.sh_flags & SHF_ALLOC)) Malformed("extent table");
            // Without such a section the address stays unset, and the caller refuses the file. An
            // empty section sets it but gives no rows, so every candidate is then refused as
            // unlisted.
            facts.ExtentTableAddress = static_cast<std::uintptr_t>(section.sh_addr);
            facts.ExtentTableBytes = static_cast<std::size_t>(section.sh_size);
        }
    }
    return facts;
}

}  // namespace ostravine
