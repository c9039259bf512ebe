// What a shared object of candidates holds, read from its bytes before it is loaded.
#include "kernels/CandidateObject.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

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
using Rel = Elf32_Rel;
using Rela = Elf32_Rela;
// OwnClass and OwnMachine are what ReadCandidateObject compares the file's header with, and
// IrelativeType is the relocation that refuseResolver refuses by its number alone.
constexpr unsigned char OwnClass = ELFCLASS32;
constexpr std::uint16_t OwnMachine = EM_386;
constexpr std::uint32_t IrelativeType = R_386_IRELATIVE;
// A 32-bit r_info holds the type in its low 8 bits and the symbol index above them: 0x52A is type
// 42 for symbol 5. The parameter is 64 bits wide so that both ABIs share one caller; narrowing it
// here loses nothing, as the field it came from has 32 bits.
inline std::uint32_t RelocationType(std::uint64_t info) { return ELF32_R_TYPE(static_cast<std::uint32_t>(info)); }
inline std::uint32_t RelocationSymbol(std::uint64_t info) { return ELF32_R_SYM(static_cast<std::uint32_t>(info)); }
inline unsigned char SymbolType(unsigned char info) { return ELF32_ST_TYPE(info); }
inline unsigned char SymbolBinding(unsigned char info) { return ELF32_ST_BIND(info); }
inline unsigned char SymbolVisibility(unsigned char other) { return ELF32_ST_VISIBILITY(other); }
#else
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Shdr = Elf64_Shdr;
using Sym = Elf64_Sym;
using Dyn = Elf64_Dyn;
using Rel = Elf64_Rel;
using Rela = Elf64_Rela;
// The machine number alone does not settle the ABI: x32 objects carry EM_X86_64 too and differ in
// the class, so both constants have to match.
constexpr unsigned char OwnClass = ELFCLASS64;
constexpr std::uint16_t OwnMachine = EM_X86_64;
constexpr std::uint32_t IrelativeType = R_X86_64_IRELATIVE;
// Here the type fills the low 32 bits and the symbol index the high 32: 0x500000025 is type 37 for
// symbol 5.
inline std::uint32_t RelocationType(std::uint64_t info) { return static_cast<std::uint32_t>(ELF64_R_TYPE(info)); }
inline std::uint32_t RelocationSymbol(std::uint64_t info) { return static_cast<std::uint32_t>(ELF64_R_SYM(info)); }
inline unsigned char SymbolType(unsigned char info) { return ELF64_ST_TYPE(info); }
inline unsigned char SymbolBinding(unsigned char info) { return ELF64_ST_BIND(info); }
inline unsigned char SymbolVisibility(unsigned char other) { return ELF64_ST_VISIBILITY(other); }
#endif

constexpr const char* ExtentSectionName = "ostravine_kernel_extents";

// The ABI an ELF header names, in the words the messages use.
std::string AbiOf(unsigned char elfClass, std::uint16_t machine) {
    if (elfClass == ELFCLASS64 && machine == EM_X86_64) return "x86-64 (64-bit x86)";
    if (elfClass == ELFCLASS32 && machine == EM_386) return "i386 (32-bit x86)";
    if (elfClass == ELFCLASS32 && machine == EM_X86_64) return "x32 (32-bit pointers on x86-64)";
    // Any other pair is told by its numbers, so class ELFCLASS64 with machine 183 gives "64-bit
    // machine number 183".
    return std::string(elfClass == ELFCLASS64   ? "64-bit"
                       : elfClass == ELFCLASS32 ? "32-bit"
                                                : "unknown-class") +
           " machine number " + std::to_string(machine);
}

// The text starts with a verb, like the other messages here, so that the file's name can be put
// before it. Being noreturn, it may also stand at the end of a function that has to return a
// value, as in offsetOf.
[[noreturn]] void Malformed(const std::string& what) {
    throw MessageError("is no well-formed shared object (" + what + ")");
}

// Every read is checked against the file's end: the bytes are anyone's.
class Image {
public:
    // The view does not own the bytes; they must outlive the Image.
    explicit Image(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    template <class T>
    T Read(std::uint64_t offset, const char* what) const {
        // The offset is tested first so that the subtraction cannot wrap, and offset + sizeof(T)
        // is never formed because it could overflow. With 100 bytes and a 24-byte T, offset 76
        // passes and 77 is refused.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) Malformed(what);
        T value;
        // Copied rather than cast, since an offset taken from the file need not be aligned for T.
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }
    // A text that ends inside the section at [start, start + size).
    std::string Text(std::uint64_t start, std::uint64_t size, std::uint64_t index, const char* what) const {
        // The section has to lie wholly in the file and the index inside the section, so at least
        // one byte is left for the search below.
        if (start > bytes_.size() || size > bytes_.size() - start || index >= size) Malformed(what);
        const auto* first = reinterpret_cast<const char*>(bytes_.data() + start + index);
        // The search stops at the section's end: a text without its terminator there is refused,
        // not read on into whatever follows.
        const void* end = std::memchr(first, '\0', static_cast<std::size_t>(size - index));
        if (end == nullptr) Malformed(what);
        return std::string(first, static_cast<const char*>(end));
    }

private:
    std::span<const unsigned char> bytes_;
};

constexpr const char* RunsAtLoad =
    "; a candidate file may hold no code that runs by itself, and this one is not loaded";

// What the loader reads of the object is its program headers and the
// dynamic segment they lead to, whatever the section headers say; the
// sections are looked at too, for the names a message can give.
struct DynamicFacts {
    std::vector<std::uint64_t> Needed;  // offsets into the strings
    std::vector<std::int64_t> Tags;
    // Optional, so that an absent tag differs from one whose value is zero; whoever needs one of
    // these tests for it first.
    std::optional<std::uint64_t> Strings, StringBytes, Symbols;
    // Zero stands for an absent tag here. A table of zero bytes is skipped before its address is
    // looked at.
    std::uint64_t Rela = 0, RelaBytes = 0, Rel = 0, RelBytes = 0, Plt = 0, PltBytes = 0, PltKind = 0;
};

// Tags of code that the loader runs on loading or unloading the object.
constexpr std::pair<std::int64_t, const char*> EntryCodeTags[] = {
    {DT_INIT, "DT_INIT"}, {DT_INIT_ARRAY, "DT_INIT_ARRAY"}, {DT_PREINIT_ARRAY, "DT_PREINIT_ARRAY"},
    {DT_FINI, "DT_FINI"}, {DT_FINI_ARRAY, "DT_FINI_ARRAY"},
};
// Tags that have the loader load other files, with code of their own.
constexpr std::pair<std::int64_t, const char*> OtherFileTags[] = {
    {DT_AUXILIARY, "DT_AUXILIARY"},
    {DT_FILTER, "DT_FILTER"},
    {DT_AUDIT, "DT_AUDIT"},
    {DT_DEPAUDIT, "DT_DEPAUDIT"},
};
// Sections of such code, by name or by type.
constexpr const char* EntryCodeSections[] = {".init",          ".fini",  ".init_array", ".fini_array",
                                             ".preinit_array", ".ctors", ".dtors"};

// compare() cuts the range at the text's end, so a text shorter than the start is simply unequal.
bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

}  // namespace

const char* ProgramAbiName() { return OSTRAVINE_I386 ? "i386 (32-bit x86)" : "x86-64 (64-bit x86)"; }

bool LooksLikeElf(std::span<const unsigned char> bytes) {
    // The size test must come first, or memcmp would read past the end of a very short file.
    return bytes.size() >= SELFMAG && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0;
}

CandidateObjectFacts ReadCandidateObject(std::span<const unsigned char> bytes) {
    // The 16 identification bytes, then two each for type and machine: 20 bytes are enough to name
    // a foreign ABI, even if the full header is cut short.
    if (!LooksLikeElf(bytes) || bytes.size() < EI_NIDENT + 4) Malformed("no ELF header");
    const unsigned char elfClass = bytes[EI_CLASS];
    // The machine field lies at the same place in both classes.
    std::uint16_t machine = 0;
    std::memcpy(&machine, bytes.data() + EI_NIDENT + 2, sizeof machine);
    // The machine number was copied in this program's byte order, so it is meaningful only once
    // the file is known to be little-endian too.
    if (bytes[EI_DATA] != ELFDATA2LSB) Malformed("not little-endian");
    // This has to precede the read of Ehdr below, whose layout depends on the class.
    if (elfClass != OwnClass || machine != OwnMachine) {
        throw MessageError("is an object for " + AbiOf(elfClass, machine) + "; this program is the " +
                           ProgramAbiName() + " one and loads only objects for " + ProgramAbiName());
    }
    const Image image(bytes);
    const auto header = image.Read<Ehdr>(0, "ELF header");
    if (header.e_type != ET_DYN) {
        throw MessageError(header.e_type == ET_REL ? "is an object file, not a shared object: link it with -shared"
                                                   : "is no shared object: build it with -shared");
    }

    bool stackNoted = false;
    CandidateObjectFacts facts;
    // The loop steps by sizeof(Phdr), so another entry size would misread every header after the
    // first. With no headers the size is not used, and the missing stack note refuses the file
    // further down.
    if (header.e_phentsize != sizeof(Phdr) && header.e_phnum != 0) Malformed("program header size");
    std::vector<Phdr> loads;
    std::optional<Phdr> dynamic;
    for (std::uint32_t i = 0; i < header.e_phnum; ++i) {
        const auto segment = image.Read<Phdr>(header.e_phoff + std::uint64_t{i} * sizeof(Phdr), "program headers");
        if (segment.p_type == PT_GNU_STACK) {
            stackNoted = true;
            if (segment.p_flags & PF_X) throw MessageError("asks for an executable stack");
        }
        if (segment.p_type == PT_GNU_EH_FRAME) facts.UnwindTable = true;
        if (segment.p_type == PT_LOAD) loads.push_back(segment);
        if (segment.p_type == PT_DYNAMIC) dynamic = segment;
    }
    // Without the note the loader would make the whole process's stack executable.
    if (!stackNoted) throw MessageError("asks for an executable stack (it has no GNU-stack note)");
    // Where an address of the loaded object lies in the file.
    const auto offsetOf = [&loads](std::uint64_t address, const char* what) -> std::uint64_t {
        for (const Phdr& load : loads) {
            // Bounded by p_filesz, not the size in memory, because the zero-filled rest of a
            // segment has no bytes in the file. A segment at 0x2000 with offset 0x1000 and
            // p_filesz 0x300 maps 0x2010 to 0x1010, while 0x2300 is outside it.
            if (address >= load.p_vaddr && address - load.p_vaddr < load.p_filesz) {
                return load.p_offset + (address - load.p_vaddr);
            }
        }
        Malformed(what);
    };

    DynamicFacts linking;
    if (dynamic) {
        for (std::uint64_t at = 0; at + sizeof(Dyn) <= dynamic->p_filesz; at += sizeof(Dyn)) {
            const auto entry = image.Read<Dyn>(dynamic->p_offset + at, "dynamic segment");
            // Entries after DT_NULL are not part of the table.
            if (entry.d_tag == DT_NULL) break;
            // Every tag is kept, including those the switch passes over, for the searches in
            // OtherFileTags and EntryCodeTags.
            linking.Tags.push_back(entry.d_tag);
            const std::uint64_t value = entry.d_un.d_val;
            switch (entry.d_tag) {
                case DT_NEEDED: linking.Needed.push_back(value); break;
                case DT_STRTAB: linking.Strings = value; break;
                case DT_STRSZ: linking.StringBytes = value; break;
                case DT_SYMTAB: linking.Symbols = value; break;
                case DT_RELA: linking.Rela = value; break;
                case DT_RELASZ: linking.RelaBytes = value; break;
                case DT_REL: linking.Rel = value; break;
                case DT_RELSZ: linking.RelBytes = value; break;
                case DT_JMPREL: linking.Plt = value; break;
                case DT_PLTRELSZ: linking.PltBytes = value; break;
                case DT_PLTREL: linking.PltKind = value; break;
                default: break;
            }
        }
    }
    // Finding what it needs would search paths that the environment sets;
    // a candidate needs nothing.
    if (!linking.Needed.empty()) {
        if (!linking.Strings || !linking.StringBytes) Malformed("dynamic strings");
        // DT_STRTAB holds an address, which needs offsetOf, whereas DT_NEEDED holds an offset
        // within those strings. Only the first library is named.
        const std::string library = image.Text(offsetOf(*linking.Strings, "dynamic strings"), *linking.StringBytes,
                                               linking.Needed.front(), "library name");
        throw MessageError("needs the library \"" + library +
                           "\"; a candidate object needs none: link it with -nostdlib");
    }
    for (const auto& [tag, name] : OtherFileTags) {
        if (std::find(linking.Tags.begin(), linking.Tags.end(), tag) != linking.Tags.end()) {
            throw MessageError(std::string("would have the loader load another file (the dynamic entry ") + name + ")" +
                               RunsAtLoad);
        }
    }

    // Loading does not depend on section headers, but the routines and the extent table are found
    // through them here, so an object stripped of them is refused.
    if (header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0) Malformed("section headers");
    std::vector<Shdr> sections;
    for (std::uint32_t i = 0; i < header.e_shnum; ++i) {
        sections.push_back(image.Read<Shdr>(header.e_shoff + std::uint64_t{i} * sizeof(Shdr), "section headers"));
    }
    // The returned reference points into the vector, which must not grow any more; that is why all
    // headers are read before the first use.
    const auto linked = [&sections](const Shdr& section) -> const Shdr& {
        if (section.sh_link >= sections.size()) Malformed("section link");
        return sections[section.sh_link];
    };
    if (header.e_shstrndx >= sections.size()) Malformed("section names");
    const Shdr& names = sections[header.e_shstrndx];

    for (const Shdr& section : sections) {
        const std::string name = section.sh_type == SHT_NULL
                                     ? std::string()
                                     : image.Text(names.sh_offset, names.sh_size, section.sh_name, "section name");
        for (const char* entryCode : EntryCodeSections) {
            // The added dot lets ".ctors.65535" match but not ".initial". The type tests catch
            // such a section under any other name.
            if (name == entryCode || StartsWith(name, std::string(entryCode) + ".") ||
                section.sh_type == SHT_INIT_ARRAY || section.sh_type == SHT_FINI_ARRAY ||
                section.sh_type == SHT_PREINIT_ARRAY) {
                throw MessageError("has code that would run as it is loaded or unloaded (the section " + name + ")" +
                                   RunsAtLoad);
            }
        }
        if (section.sh_type == SHT_DYNSYM) {
            const Shdr& strings = linked(section);
            // Entry 0 of a symbol table is the reserved empty one, so 72 bytes of 24-byte entries
            // give two symbols to look at.
            for (std::uint64_t at = sizeof(Sym); at + sizeof(Sym) <= section.sh_size; at += sizeof(Sym)) {
                const auto symbol = image.Read<Sym>(section.sh_offset + at, "symbol table");
                const unsigned char binding = SymbolBinding(symbol.st_info);
                // What remains is a function defined here and visible from outside; imports, data,
                // local and hidden symbols are passed over.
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
        if (name == ExtentSectionName) {
            // The table is read from memory at its address after loading, so it must be a section
            // that is mapped and has contents of its own.
            if (section.sh_type != SHT_PROGBITS || !(section.sh_flags & SHF_ALLOC)) Malformed("extent table");
            facts.ExtentTableAddress = static_cast<std::uintptr_t>(section.sh_addr);
            facts.ExtentTableBytes = static_cast<std::size_t>(section.sh_size);
        }
    }
    // The same code told by the entries the loader goes by, whatever the
    // sections are called.
    for (const auto& [tag, name] : EntryCodeTags) {
        if (std::find(linking.Tags.begin(), linking.Tags.end(), tag) != linking.Tags.end()) {
            throw MessageError(std::string("has code that would run as it is loaded or unloaded (the dynamic entry ") +
                               name + ")" + RunsAtLoad);
        }
    }
    // A relocation whose value a routine of the object computes (an IFUNC
    // resolver) runs that routine while the object is loaded.
    const auto refuseResolver = [&](std::uint64_t info) {
        bool resolved = RelocationType(info) == IrelativeType;
        // An IRELATIVE relocation needs no symbol to be recognised. For other types the symbol
        // decides, and index 0 means there is none.
        if (!resolved && RelocationSymbol(info) != 0) {
            if (!linking.Symbols) Malformed("dynamic symbols");
            // The table is found through DT_SYMTAB, as the loader finds it, not through the
            // sections. Index 5 with 24-byte entries lies 120 bytes in.
            const auto symbol = image.Read<Sym>(
                offsetOf(*linking.Symbols, "dynamic symbols") + std::uint64_t{RelocationSymbol(info)} * sizeof(Sym),
                "dynamic symbols");
            resolved = SymbolType(symbol.st_info) == STT_GNU_IFUNC && symbol.st_shndx != SHN_UNDEF;
        }
        if (resolved) {
            throw MessageError("has code that would run as it is loaded (an IFUNC resolver, relocation type " +
                               std::to_string(RelocationType(info)) + ")" + RunsAtLoad);
        }
    };
    // The last parameter carries no data; it only lets the call choose the entry type, and with it
    // the step through the table.
    const auto checkTable = [&]<class Entry>(std::uint64_t address, std::uint64_t size, std::type_identity<Entry>) {
        // Must come before offsetOf: an absent table has address 0, which may lie in no segment
        // and would be refused as malformed.
        if (size == 0) return;
        const std::uint64_t first = offsetOf(address, "relocations");
        for (std::uint64_t at = 0; at + sizeof(Entry) <= size; at += sizeof(Entry)) {
            refuseResolver(image.Read<Entry>(first + at, "relocations").r_info);
        }
    };
    // Rela entries carry an addend that Rel entries lack, 24 bytes against 16 on x86-64, so each
    // table has to be walked with its own type.
    checkTable(linking.Rela, linking.RelaBytes, std::type_identity<Rela>{});
    checkTable(linking.Rel, linking.RelBytes, std::type_identity<Rel>{});
    // The PLT relocations come in either format, and DT_PLTREL tells which.
    if (linking.PltKind == DT_RELA) checkTable(linking.Plt, linking.PltBytes, std::type_identity<Rela>{});
    if (linking.PltKind == DT_REL) checkTable(linking.Plt, linking.PltBytes, std::type_identity<Rel>{});
    // A table of unknown format would have passed both tests above without being looked at, so it
    // is refused.
    if (linking.PltBytes != 0 && linking.PltKind != DT_RELA && linking.PltKind != DT_REL) Malformed("relocations");
    return facts;
}

}  // namespace ostravine
