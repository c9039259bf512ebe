// Candidates from the user's own files on Windows: DLLs built from the candidate source, loaded at start.
#include "kernels/CandidateFiles.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kernels/CandidateFileNames.h"
#include "kernels/KernelExtents.h"
#include "platform/Compiler.h"

namespace ostravine {

namespace {

using namespace candidatefiles;

// 64 MiB, or 67108864 bytes. The whole file is read into memory in one ReadFile call, whose length
// is a DWORD; a limit raised to 4 GiB or more would no longer fit that cast.
constexpr std::size_t LargestFile = 64u << 20;

#if OSTRAVINE_X86_64
// Machine number, magic and header type belong together: ReadCandidateDll picks the layout of the
// optional header by them, and a DLL loads only into a process of its own machine.
constexpr WORD OwnMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr WORD OwnMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
using OptionalHeader = IMAGE_OPTIONAL_HEADER64;
constexpr const char* OwnAbi = "x86-64 (64-bit x86)";
constexpr const char* BuildCommand = "x86_64-w64-mingw32-gcc";
#else
constexpr WORD OwnMachine = IMAGE_FILE_MACHINE_I386;
constexpr WORD OwnMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
using OptionalHeader = IMAGE_OPTIONAL_HEADER32;
constexpr const char* OwnAbi = "i386 (32-bit x86)";
constexpr const char* BuildCommand = "i686-w64-mingw32-gcc";
#endif

// The switches match what ReadCandidateDll insists on: -nostdlib keeps imports out, and --entry=0
// leaves no entry point for the loader to call.
std::string HowToBuild() {
    return std::string(BuildCommand) +
           " -shared -nostdlib -Wl,--entry=0 -I <folder of ostravine/Candidate.h> -x assembler-with-cpp "
           "File.S -o File.dll";
}

// A machine not named here is told by its number in decimal: 0xAA64 reads "machine number 43620".
std::string MachineName(WORD machine) {
    switch (machine) {
        case IMAGE_FILE_MACHINE_AMD64: return "x86-64 (64-bit x86)";
        case IMAGE_FILE_MACHINE_I386: return "i386 (32-bit x86)";
        default: return "machine number " + std::to_string(machine);
    }
}

// The first conversion measures, the second fills. Empty text returns early because the system
// call rejects a length of zero, which would be told as bad UTF-8. The lengths are explicit, so no
// terminator is counted.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    // MB_ERR_INVALID_CHARS makes a malformed name fail; without it the bad bytes would be replaced
    // or dropped and another file name looked for.
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) throw FileFailure("has a name that is no UTF-8 text");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string SystemReason(DWORD error) {
    char text[512] = {};
    // No arguments are passed for the inserts in a system message, hence IGNORE_INSERTS. The width
    // mask keeps the message's own line breaks out, and the loop below trims the blanks left at
    // the end. An error without a message falls back to its number.
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                       nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
    return length > 0 ? std::string(text, length) : "system error " + std::to_string(error);
}

// The file, open with others kept from writing it until it is loaded, so
// that the bytes checked are the bytes run.
class HeldFile {
public:
    // Sharing for reading alone keeps others from writing, deleting or renaming the file while the
    // handle is open. When the constructor throws, the destructor does not run, and there is no
    // handle to close.
    explicit HeldFile(const std::wstring& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (handle_ == INVALID_HANDLE_VALUE) {
            // Taken at once, before building strings can make system calls that change it.
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) throw FileFailure("does not exist");
            throw FileFailure("cannot be read: " + SystemReason(error));
        }
    }
    ~HeldFile() { CloseHandle(handle_); }
    // A copy would close the same handle twice.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Reads from the handle's current position, so it is good for one call: a second one on a file
    // that is not empty would start at the end and fail. The file type is checked first because a
    // pipe or a device has no size to go by.
    std::string Bytes() const {
        if (GetFileType(handle_) != FILE_TYPE_DISK) throw FileFailure("is no regular file");
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(handle_, &size)) throw FileFailure("cannot be read: " + SystemReason(GetLastError()));
        if (static_cast<unsigned long long>(size.QuadPart) > LargestFile) {
            throw FileFailure("is larger than " + std::to_string(LargestFile) + " bytes");
        }
        std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
        DWORD read = 0;
        // An empty file skips the read and comes back as empty text, which LoadCandidateFile turns
        // away for lack of its first two bytes. A short read counts as a failure.
        if (!bytes.empty() && (!ReadFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                               read != bytes.size())) {
            throw FileFailure("cannot be read: " + SystemReason(GetLastError()));
        }
        return bytes;
    }

private:
    HANDLE handle_;
};

// Every read is checked against the file's end: the bytes are anyone's.
class PeImage {
public:
    // Keeps a view and no copy: the bytes must outlive the image.
    explicit PeImage(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    template <class T>
    T At(std::size_t offset) const {
        // Written as a subtraction because offset + sizeof(T) could wrap. Of 100 bytes, a DWORD at
        // 96 can be read; at 97 only 3 bytes are left, and it is refused.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) Malformed("it ends early");
        T value;
        // Offsets come from the file and may not be aligned for T, so the value is copied out
        // instead of read through a cast pointer.
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }
    // The file offset of an address relative to the image's base.
    std::size_t OffsetOf(DWORD rva) const {
        for (const IMAGE_SECTION_HEADER& section : sections_) {
            // The two sizes differ in practice: data on disk is padded to the file's alignment,
            // and zero-filled memory takes no room on disk. An offset past the file's end can come
            // out of this; At refuses it when it is read.
            const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
                // With a section at 0x1000 whose data starts at 0x400 in the file, the address
                // 0x1010 gives the offset 0x410.
                return std::size_t{section.PointerToRawData} + (rva - section.VirtualAddress);
            }
        }
        Malformed("an address outside its sections");
    }
    std::string TextAt(DWORD rva) const {
        std::string text;
        for (std::size_t offset = OffsetOf(rva);; ++offset) {
            const char c = At<char>(offset);
            if (c == '\0') return text;
            text.push_back(c);
            // A name of 4096 characters still passes, one more does not. This stops a name without
            // a terminator from running through the rest of the file.
            if (text.size() > 4096) Malformed("a name without its end");
        }
    }
    // Has to run before OffsetOf or TextAt: with no sections read, every address counts as lying
    // outside them.
    void ReadSections(std::size_t first, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            sections_.push_back(At<IMAGE_SECTION_HEADER>(first + i * sizeof(IMAGE_SECTION_HEADER)));
        }
    }
    const std::vector<IMAGE_SECTION_HEADER>& Sections() const { return sections_; }

    [[noreturn]] static void Malformed(const std::string& what) {
        throw FileFailure("is no well-formed DLL (" + what + ")");
    }

private:
    std::span<const unsigned char> bytes_;
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

struct DllFacts {
    std::vector<std::pair<std::string, DWORD>> Exports;  // name and address relative to the base
    // Copied out of the image reader, because ExtentEnd needs their addresses and sizes again once
    // the DLL is loaded.
    std::vector<IMAGE_SECTION_HEADER> Sections;
};

// A DLL of this program's machine that needs no other library and exports
// its routines by name.
DllFacts ReadCandidateDll(std::span<const unsigned char> bytes) {
    PeImage image(bytes);
    const auto dos = image.At<IMAGE_DOS_HEADER>(0);
    // The field is signed. A negative value becomes a huge offset here, which At then refuses as
    // past the end.
    const std::size_t nt = static_cast<std::size_t>(dos.e_lfanew);
    if (image.At<DWORD>(nt) != IMAGE_NT_SIGNATURE) throw FileFailure("is no Windows DLL (no PE header)");
    const auto header = image.At<IMAGE_FILE_HEADER>(nt + 4);
    // Told before the optional header is looked at, whose layout depends on the machine; a DLL of
    // the other width thus gets this message and not the one about a malformed file.
    if (header.Machine != OwnMachine) {
        throw FileFailure("is made for " + MachineName(header.Machine) + ", and this program takes " + OwnAbi);
    }
    if (!(header.Characteristics & IMAGE_FILE_DLL)) throw FileFailure("is a Windows program, not a DLL");
    const std::size_t optional = nt + 4 + sizeof(IMAGE_FILE_HEADER);
    if (header.SizeOfOptionalHeader < sizeof(OptionalHeader) || image.At<WORD>(optional) != OwnMagic) {
        PeImage::Malformed("its optional header is not of its machine");
    }
    const auto options = image.At<OptionalHeader>(optional);
    // The section table follows the optional header at the size the file declares, which may be
    // larger than the structure known here.
    image.ReadSections(optional + header.SizeOfOptionalHeader, header.NumberOfSections);

    const IMAGE_DATA_DIRECTORY imports = options.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.Size != 0) {
        const auto first = image.At<IMAGE_IMPORT_DESCRIPTOR>(image.OffsetOf(imports.VirtualAddress));
        // An import table ends with a descriptor of zeros. If the first one has no name, the list
        // is empty and the DLL passes although it has a table.
        if (first.Name != 0) {
            throw FileFailure("needs " + image.TextAt(first.Name) +
                              ", and a candidate may need no library: " + "build it with -nostdlib");
        }
    }
    if (options.AddressOfEntryPoint != 0) {
        throw FileFailure("has code that runs when it is loaded; build it with -nostdlib -Wl,--entry=0");
    }
    // The loader calls the TLS callbacks before LoadLibraryEx returns. Any
    // TLS directory is refused, an empty list of callbacks too: the base
    // relocations, applied first, could fill it.
    const IMAGE_DATA_DIRECTORY tls = options.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    if (tls.VirtualAddress != 0 || tls.Size != 0) {
        throw FileFailure(
            "has a TLS directory, whose callbacks would run when it is loaded; a candidate file may hold no code "
            "that runs by itself, and this one is not loaded");
    }
    DllFacts facts;
    facts.Sections = image.Sections();
    const IMAGE_DATA_DIRECTORY exports = options.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Without an export table the list stays empty, and LoadCandidateFile passes an empty set of
    // candidates to OrderAndCheck.
    if (exports.Size == 0) return facts;
    const auto directory = image.At<IMAGE_EXPORT_DIRECTORY>(image.OffsetOf(exports.VirtualAddress));
    for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
        // Names and ordinals are parallel tables with entries of 4 and 2 bytes, and the ordinal is
        // the index into the table of routines: if name 0 has ordinal 3, its address is read 12
        // bytes into that table. The widening to size_t comes before the multiplication, so that
        // the product does not wrap in a 64-bit build.
        const auto nameRva = image.At<DWORD>(image.OffsetOf(directory.AddressOfNames) + 4 * std::size_t{i});
        const auto ordinal = image.At<WORD>(image.OffsetOf(directory.AddressOfNameOrdinals) + 2 * std::size_t{i});
        if (ordinal >= directory.NumberOfFunctions) PeImage::Malformed("an export without its routine");
        const auto address = image.At<DWORD>(image.OffsetOf(directory.AddressOfFunctions) + 4 * std::size_t{ordinal});
        facts.Exports.emplace_back(image.TextAt(nameRva), address);
    }
    return facts;
}

bool Executable(const IMAGE_SECTION_HEADER& section) { return (section.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0; }

// The end of the routine at entry, from the row KERNEL_END left in the
// DLL's data: the entry, then an end inside the same code section.
std::uintptr_t ExtentEnd(std::uintptr_t base, const std::vector<IMAGE_SECTION_HEADER>& sections, std::uintptr_t entry) {
    // Works on the loaded module, where the loader has already relocated the addresses in the
    // data; in the file's bytes they need not match the entry. Zero means that no code section
    // holds the entry or that no row fits it.
    const IMAGE_SECTION_HEADER* code = nullptr;
    for (const IMAGE_SECTION_HEADER& section : sections) {
        if (Executable(section) && entry >= base + section.VirtualAddress &&
            entry < base + section.VirtualAddress + section.Misc.VirtualSize) {
            code = &section;
        }
    }
    if (code == nullptr) return 0;
    const std::uintptr_t codeEnd = base + code->VirtualAddress + code->Misc.VirtualSize;
    for (const IMAGE_SECTION_HEADER& section : sections) {
        // The rows are looked for in sections that are writable and not executable; all others are
        // passed over.
        if (!(section.Characteristics & IMAGE_SCN_MEM_WRITE) || Executable(section)) continue;
        const auto* words = reinterpret_cast<const std::uintptr_t*>(base + section.VirtualAddress);
        const std::size_t count = section.Misc.VirtualSize / sizeof(std::uintptr_t);
        for (std::size_t i = 0; i + 1 < count; ++i) {
            // An end equal to codeEnd is allowed, for the last routine of a section. With code
            // from 0x10001000 to 0x10001200 and an entry at 0x10001000, the end may be anything
            // from 0x10001001 to 0x10001200. The first row that fits is taken.
            if (words[i] == entry && words[i + 1] > entry && words[i + 1] <= codeEnd) return words[i + 1];
        }
    }
    return 0;
}

// Checks the bytes, then the names, then loads, then finds the ends, and registers last. Each step
// can throw, and up to the load nothing has to be undone.
void LoadCandidateFile(const std::string& path) {
    if (path.empty()) throw FileFailure("names no file");
    std::error_code error;
    const std::filesystem::path where = std::filesystem::absolute(std::filesystem::path(Wide(path)), error);
    if (error) throw FileFailure("cannot be read: " + error.message());
    // Asked before opening, since CreateFileW refuses a folder with an error that reads like
    // missing permission.
    if (std::filesystem::is_directory(where, error)) throw FileFailure("is a folder, not a file");
    const std::wstring widePath = where.wstring();
    // Has to live past LoadLibraryExW: closed sooner, the file could be replaced between the check
    // and the load.
    const HeldFile file(widePath);
    const std::string bytes = file.Bytes();
    if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') {
        throw FileFailure("is no DLL: the Windows programs load candidates built beforehand, as with " + HowToBuild());
    }
    const DllFacts facts = ReadCandidateDll({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});

    std::vector<NamedCandidate> candidates;
    for (const auto& [name, address] : facts.Exports) {
        // Exports for which CandidateName gives nothing are passed over without an error.
        if (auto named = CandidateName(name)) candidates.push_back({named->first, std::move(named->second), address});
    }
    OrderAndCheck(candidates);

    // Only the file named: no search of other folders for it, and no
    // ".dll" added to a name without an extension (a final dot says so).
    const std::wstring loadPath = where.has_extension() ? widePath : widePath + L".";
    // This search flag is defined for absolute paths, which is why the path was made absolute
    // above.
    const HMODULE module = LoadLibraryExW(loadPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) throw FileFailure("cannot be loaded: " + SystemReason(GetLastError()));
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    std::vector<std::uintptr_t> ends;
    for (NamedCandidate& candidate : candidates) {
        candidate.Address += base;
        ends.push_back(ExtentEnd(base, facts.Sections, candidate.Address));
        if (ends.back() == 0) {
            // Unloaded before the throw. No address has been handed out by then, because
            // registration waits for the next loop, after all the ends are found; done in this
            // loop, it would leave extents that point into unmapped memory.
            FreeLibrary(module);
            throw FileFailure("has the routine " + RoutineName(candidate) +
                              " outside KERNEL_ENTRY and KERNEL_END of <ostravine/Candidate.h>");
        }
    }
    // The DLL stays loaded for the rest of the process.
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        RegisterKernelExtent(reinterpret_cast<const void*>(candidates[c].Address), ends[c] - candidates[c].Address,
                             RoutineName(candidates[c]));
    }
    // Passes the path as the user gave it, not the absolute one made for loading.
    AddCandidates(candidates, path);
}

}  // namespace

// The toolchain is not used here: the DLLs come already built, so there is nothing to assemble.
std::vector<std::string> LoadCandidateFiles(const std::vector<std::string>& files, const CandidateToolchain&) {
    return LoadEach(files, [](const std::string& path) { LoadCandidateFile(path); });
}

}  // namespace ostravine
