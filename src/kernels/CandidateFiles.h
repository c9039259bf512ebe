// Candidates from the user's own files: assembly files built with the
// public header, or shared objects built beforehand, loaded at start.
#pragma once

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
};

// The header text that assembly files include as <ostravine/Candidate.h>:
// the one this program was built with.
extern const char* const CandidateHeaderText;

// Loads each file in the order given, each by the path given. A file that
// begins as an ELF file is a shared object for this program's ABI; any
// other is assembled (with the C preprocessor, against the header above)
// into a shared object in a private folder, removed again at once. Every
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
