// Candidates from the user's own files, loaded at start.
#include "kernels/CandidateFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "kernels/CandidateFileNames.h"
#include "kernels/CandidateObject.h"
#include "kernels/KernelExtents.h"
#include "kernels/Precision.h"
#include "platform/Compiler.h"
#include "platform/Errors.h"
#include "platform/PrivateFolder.h"
#include "platform/RunProgram.h"
#include "platform/SharedObject.h"

namespace ostravine {

namespace {

using namespace candidatefiles;

// 64 * 2^20 = 67108864 bytes; a file of exactly this size still passes.
constexpr std::size_t LargestFile = 64u << 20;

// This form of strerror_r returns the text, which need not lie in the buffer passed to it, so the
// returned pointer is what counts. It is copied into the string before the buffer goes.
std::string SystemReason(int error) {
    char text[256];
    return strerror_r(error, text, sizeof text);
}

// Each refusal is worded to follow the file's name, which LoadEach puts in front. stat follows
// symbolic links, so a link to a regular file is accepted.
std::string ReadCandidateFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        throw FileFailure(errno == ENOENT ? "does not exist" : "cannot be read: " + SystemReason(errno));
    }
    if (S_ISDIR(status.st_mode)) throw FileFailure("is a folder, not a file");
    // A FIFO or a device could hold the start up forever.
    if (!S_ISREG(status.st_mode)) throw FileFailure("is no regular file");
    if (static_cast<std::size_t>(status.st_size) > LargestFile) {
        throw FileFailure("is larger than " + std::to_string(LargestFile) + " bytes");
    }
    // A stream tells that it failed but not why. Clearing errno first keeps an older error out of
    // the message; if it is still 0 after a failure, EACCES or EIO stands in.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw FileFailure("cannot be read: " + SystemReason(errno != 0 ? errno : EACCES));
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw FileFailure("cannot be read: " + SystemReason(errno != 0 ? errno : EIO));
    return bytes;
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may be written only at the close, so the test comes after it. A failed open
    // is caught by the same test, since the stream stays in its failed state.
    file.close();
    if (!file) throw FileFailure("cannot be loaded: writing " + path + " failed");
}

// A view, not a copy: the string must outlive it and stay unchanged meanwhile.
std::span<const unsigned char> AsImage(const std::string& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The assembly file, preprocessed against our header, assembled and linked
// into folder/candidate.so. The tools run with an environment of our own,
// so that no variable chooses a program, a header or a library for them.
std::string Assemble(const std::string& path, const PrivateFolder& folder, const CandidateToolchain& toolchain) {
    // Both programs are looked for before either runs, so a missing assembler is reported with its
    // package name and not as a failure of the driver.
    for (const auto& [program, package] : {std::pair{toolchain.Driver, toolchain.DriverPackage},
                                           std::pair{toolchain.Assembler, toolchain.AssemblerPackage}}) {
        if (!Executable(program)) {
            throw FileFailure("cannot be assembled: " + program + " is not installed (Debian package " + package + ")");
        }
    }
    const std::string include = folder.Path() + "/include";
    std::filesystem::create_directories(include + "/ostravine");
    WriteFile(include + "/ostravine/Candidate.h", CandidateHeaderText);
    const std::string object = folder.Path() + "/candidate.so";
    // A name that begins with a dash would be read as an option.
    const std::string source = path.front() == '-' ? "./" + path : path;
    std::vector<std::string> arguments;
    // A driver may build 64-bit code by default, which ReadCandidateObject would refuse in the
    // i386 program.
    if (OSTRAVINE_I386) arguments.push_back("-m32");
    // Several options answer checks made later: -nostdlib leaves no needed library, --eh-frame-hdr
    // gives the unwind table, and noexecstack gives the stack note without the execute flag. With
    // -z defs an undefined symbol fails at the link, where the tool can name it, and -Bsymbolic
    // binds the object's references to its own definitions. The -x option must stand before the
    // source; it makes the file's extension irrelevant.
    arguments.insert(arguments.end(),
                     {"-pipe", "-shared", "-nostdlib", "-Wl,--eh-frame-hdr", "-Wl,-Bsymbolic", "-Wl,-z,defs",
                      "-Wl,-z,noexecstack", "-I", include, "-x", "assembler-with-cpp", source, "-o", object});
    // The driver finds the assembler through this PATH; for /usr/bin/as it becomes /usr/bin:/bin.
    // LC_ALL=C keeps the tools' messages untranslated, and TMPDIR keeps their temporary files in
    // the private folder.
    const std::string toolFolder = std::filesystem::path(toolchain.Assembler).parent_path().string();
    const ProgramOutcome outcome = RunProgram(
        toolchain.Driver, arguments,
        {"PATH=" + toolFolder + (toolFolder == "/usr/bin" ? ":/bin" : ""), "LC_ALL=C", "TMPDIR=" + folder.Path()});
    if (!outcome.Exited || outcome.ExitCode != 0) {
        // Trailing newlines are dropped because the text ends a message. A tool that printed
        // nothing is reported as, for example, "/usr/bin/gcc failed".
        std::string output = outcome.Output;
        while (!output.empty() && output.back() == '\n') output.pop_back();
        throw FileFailure("does not assemble:\n" + (output.empty() ? toolchain.Driver + " failed" : output));
    }
    return object;
}

// Works in two halves: first the object is built or copied, checked from its bytes, loaded and
// matched with its extent table; then Keep and the calls after it make it known to the program.
// The refusals thrown here all lie in the first half, so a refused file has added no candidate and
// no extent.
void LoadCandidateFile(const std::string& path, const CandidateToolchain& toolchain) {
    // Assemble looks at the path's first character, which an empty path does not have.
    if (path.empty()) throw FileFailure("names no file");
    const std::string bytes = ReadCandidateFile(path);
    // Declared before the object is made and alive to the end of the function, because the system
    // loader opens the object from this folder.
    const PrivateFolder folder;
    std::string object;
    if (LooksLikeElf(AsImage(bytes))) {
        // The copy is loaded, so that the bytes checked are the bytes run.
        object = folder.Path() + "/candidate.so";
        WriteFile(object, bytes);
    } else {
        object = Assemble(path, folder, toolchain);
    }
    // Both branches are read back and checked alike. If the file cannot be read, the text is empty
    // and ReadCandidateObject refuses it for having no ELF header.
    std::string built;
    {
        std::ifstream file(object, std::ios::binary);
        built.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    CandidateObjectFacts facts;
    // Rewrapped so that LoadEach joins the text directly to the file's name; as a plain
    // MessageError it would get "cannot be loaded:" in front.
    try {
        facts = ReadCandidateObject(AsImage(built));
    } catch (const MessageError& error) {
        throw FileFailure(error.what());
    }

    std::vector<NamedCandidate> candidates;
    for (const ObjectRoutine& routine : facts.Routines) {
        // Routines without a precision suffix are passed over, so a file may export helpers of its
        // own.
        if (auto name = CandidateName(routine.Name)) {
            candidates.push_back({name->first, std::move(name->second), routine.Address});
        }
    }
    // Names are checked before any of the file's code is loaded. From here on there is at least
    // one candidate, which the use of candidates[0] below relies on.
    OrderAndCheck(candidates);
    const auto routineName = [](const NamedCandidate& candidate) { return RoutineName(candidate); };
    const std::string outsideMacros = " outside KERNEL_ENTRY and KERNEL_END of <ostravine/Candidate.h>";
    if (!facts.ExtentTableAddress) throw FileFailure("has the routine " + routineName(candidates[0]) + outsideMacros);
    if (!facts.UnwindTable) {
        throw FileFailure(
            "has no table of its unwind information, so a fault inside it could not be caught: "
            "link it with --eh-frame-hdr");
    }

    // An optional lets the object be made inside the try block and still live after it.
    std::optional<SharedObject> loaded;
    try {
        loaded.emplace(object);
    } catch (const MessageError& error) {
        throw FileFailure(std::string("cannot be loaded: ") + error.what());
    }
    // The addresses read from the file count from the object's base: with a base of
    // 0x7f0000000000, a value of 0x1000 means 0x7f0000001000.
    const std::uintptr_t base = loaded->Base();
    const void* table = reinterpret_cast<const void*>(base + *facts.ExtentTableAddress);
    // Whole rows only; a remainder shorter than a row is left out.
    const std::size_t rows = facts.ExtentTableBytes / KernelExtentRowBytes;
    std::vector<std::uintptr_t> ends(candidates.size(), 0);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        NamedCandidate& candidate = candidates[c];
        candidate.Address += base;
        bool listed = false;
        // The table is read in memory, not from the file's bytes, because its starts are compared
        // with addresses that include the base. A row begins with the start, followed by the end.
        // The search does not stop at a match, so of two rows with one start the later gives the
        // end.
        for (std::size_t row = 0; row < rows; ++row) {
            std::uintptr_t start = 0;
            std::memcpy(&start, static_cast<const unsigned char*>(table) + row * KernelExtentRowBytes, sizeof start);
            if (start == candidate.Address) {
                listed = true;
                std::memcpy(&ends[c],
                            static_cast<const unsigned char*>(table) + row * KernelExtentRowBytes + sizeof start,
                            sizeof start);
            }
        }
        // Its place in the table is what the benchmark copies and what a
        // fault is told against; the macros also give it its CFI.
        if (!listed) throw FileFailure("has the routine " + routineName(candidate) + outsideMacros);
    }

    // Comes before the registrations, because the extents table and the lists then hold addresses
    // inside the object, which must stay loaded for them.
    loaded->Keep();
    AddKernelExtentTable(table, rows * KernelExtentRowBytes);
    // A fault inside one is told by its routine's name.
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        // The length is end minus start: 0x1000 to 0x1040 gives 64 bytes. No end is still the
        // initial 0, since an unlisted candidate has thrown above.
        RegisterKernelExtent(reinterpret_cast<const void*>(candidates[c].Address), ends[c] - candidates[c].Address,
                             routineName(candidates[c]));
    }
    // Records the path the user gave, not that of the object in the private folder, so that clash
    // messages name a file the user knows.
    AddCandidates(candidates, path);
}

}  // namespace

std::vector<std::string> LoadCandidateFiles(const std::vector<std::string>& files,
                                            const CandidateToolchain& toolchain) {
    // The toolchain is captured by reference, which is enough because LoadEach has finished with
    // the lambda when it returns; a defaulted argument lives that long too.
    return LoadEach(files, [&toolchain](const std::string& path) { LoadCandidateFile(path, toolchain); });
}

}  // namespace ostravine
