// What a shared object of candidates holds, read from its bytes before it is loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostravine {

// A routine the object defines and exports: its name and its address in
// the file's terms (the loaded object's base is added to it).
struct ObjectRoutine {
    std::string Name;
    std::uintptr_t Address = 0;
};

struct CandidateObjectFacts {
    std::vector<ObjectRoutine> Routines;
    // Where the table that KERNEL_END fills lies, in the file's terms.
    std::optional<std::uintptr_t> ExtentTableAddress;
    std::size_t ExtentTableBytes = 0;
    // Whether the unwinder can find its CFI, without which a fault inside
    // one of its routines could not be caught.
    bool UnwindTable = false;
};

// Whether the bytes begin as an ELF file does.
bool LooksLikeElf(std::span<const unsigned char> bytes);

// The facts of an ELF shared object made for this program's ABI. Throws
// MessageError saying what is wrong (without naming the file): another
// ABI (which one, and which this program takes), no shared object, a
// malformed file, libraries it would need, an executable stack.
CandidateObjectFacts ReadCandidateObject(std::span<const unsigned char> bytes);

// "x86-64 (64-bit x86)" or "i386 (32-bit x86)": the ABI of this program.
const char* ProgramAbiName();

}  // namespace ostravine
