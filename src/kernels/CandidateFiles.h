// Candidates from the user's own files: assembly files built with the
// public header, or shared objects built beforehand, loaded at start.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ostravine {

// The programs that turn an assembly file into a shared object, at fixed
// places of the system: never found through PATH or the current folder.
struct CandidateToolchain {
    std::string Driver = "/usr/bin/gcc";  // Debian package gcc
    std::string DriverPackage = "gcc";
    std::string Assembler = "/usr/bin/as";  // which the driver runs; package binutils
    std::string AssemblerPackage = "binutils";
    // Bounds on turning one file into an object, each far above what a
    // file of candidates takes (the shipped test kernels: under a second,
    // tens of MB, hundreds of KB), and each said by name when it is met.
    // Wall clock from the preprocessor's start to the linker's end:
    std::chrono::milliseconds TimeLimit{20'000};
    // address space of each of the tools' processes:
    std::uint64_t MemoryLimit = std::uint64_t{1} << 30;
    // each file the tools write, the object among them:
    std::uint64_t OutputLimit = std::uint64_t{16} << 20;
    // A pipe or FIFO given as the file is read until its end, once, for at most:
    std::chrono::milliseconds ReadTimeLimit{20'000};
};

// The header text that assembly files include as <ostravine/Candidate.h>:
// the one this program was built with.
extern const char* const CandidateHeaderText;

// Loads each file in the order given. Each is read once, by the path given,
// and what is checked, assembled and loaded is that copy, in a private
// folder removed again at once. A file that begins as an ELF file is a
// shared object for this program's ABI, refused when anything of it would
// run as it is loaded; any other is assembled (with the C preprocessor,
// against the header above, which is all it may include; no .include or
// .incbin) into a shared object, within the toolchain's limits. Every
// routine Name_Single, Name_Double or Name_Extended of a file becomes a
// candidate of that precision with the item text Name, after the shipped
// ones and those of earlier files, and its KERNEL_END row joins the
// extents table.
//
// Gives one message per file that failed, naming the file; such a file
// adds nothing. Call only while the program starts, before any list is read.
std::vector<std::string> LoadCandidateFiles(const std::vector<std::string>& files,
                                            const CandidateToolchain& toolchain = {});

// For tests: the lists hold the shipped rows alone again, and no file's
// names clash with later ones. The loaded code stays in the process.
void RemoveLoadedCandidates();

}  // namespace ostravine
