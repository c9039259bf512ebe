// The running program's file and the version that the build writes into it.
#pragma once

#include <cstdint>
#include <string>

namespace ostravine {

// The file version as four numbers, each one 16-bit half of the two
// 32-bit words the build writes.
struct FileVersionNumbers {
    std::uint32_t Major = 0;
    std::uint32_t Minor = 0;
    std::uint32_t Release = 0;
    std::uint32_t Build = 0;
};

// On Linux the build writes the version as an ELF note of this owner and type whose
// description is four 32-bit words: file version (major << 16 | minor,
// release << 16 | build), then product version in the same form.
inline constexpr char VersionNoteOwner[] = "Ostravine";
inline constexpr std::uint32_t VersionNoteType = 1;

// Full path of the running program's file. Raises OsError when it cannot
// be found.
std::string ProgramFilePath();
// The same without its folder.
std::string ProgramFileName();

// A name that opens the running program's file itself: on Linux one that
// does whatever has since become of the name it was started from.
std::string RunningProgramFile();

// The file version the build wrote into the given file: on Linux its ELF
// note, on Windows its version resource. All zeros when the file cannot be
// read or has no version. Never throws for a bad file: any malformed size
// or offset is treated as "no version".
FileVersionNumbers ReadProgramFileVersion(const std::string& path);

}  // namespace ostravine
