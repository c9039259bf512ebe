// Candidates from the user's own files, loaded at start.
#include "kernels/CandidateFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "kernels/CandidateSource.h"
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

std::string Seconds(std::chrono::milliseconds time) {
    const auto count = time.count();
    return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

std::string Bytes(std::uint64_t bytes) {
    const std::string exact = std::to_string(bytes) + " bytes";
    if (bytes >= (1u << 30) && bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB (" + exact + ")";
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB (" + exact + ")";
    return exact;
}

class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

void RefuseKind(mode_t mode) {
    if (S_ISDIR(mode)) throw FileFailure("is a folder, not a file");
    // A device could hold the start up forever, or give no end.
    if (!S_ISREG(mode) && !S_ISFIFO(mode)) throw FileFailure("is no regular file");
}

// A pipe (standard input among them) or a FIFO, read until its writer
// closes it, for a time at most: one that never opens or never ends would
// hold the start up.
std::string ReadPipe(int fd, std::chrono::milliseconds timeLimit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeLimit;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        const int polled = left <= 0 ? 0 : ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) throw FileFailure("cannot be read: " + SystemReason(errno));
        if (polled == 0) {
            throw FileFailure("is a pipe or FIFO that gave no end within " + Seconds(timeLimit) +
                              " (it is read once, to its end, before anything is assembled)");
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return bytes;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw FileFailure("cannot be read: " + SystemReason(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > LargestFile) throw FileFailure("is larger than " + std::to_string(LargestFile) + " bytes");
    }
}

// The file's bytes, read once through one descriptor: what is checked,
// assembled and loaded is this copy, whatever the path names afterwards.
std::string ReadCandidateFile(const std::string& path, std::chrono::milliseconds pipeTimeLimit) {
    // Looked at before it is opened: opening a device can do things.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        throw FileFailure(errno == ENOENT ? "does not exist" : "cannot be read: " + SystemReason(errno));
    }
    RefuseKind(named.st_mode);
    // Not blocking: a FIFO without a writer would hold the open up.
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) {
        throw FileFailure(errno == ENOENT ? "does not exist" : "cannot be read: " + SystemReason(errno));
    }
    // What was opened, which the path may have come to name since.
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) throw FileFailure("cannot be read: " + SystemReason(errno));
    RefuseKind(status.st_mode);
    if (S_ISFIFO(status.st_mode)) return ReadPipe(file.Get(), pipeTimeLimit);
    if (static_cast<std::uint64_t>(status.st_size) > LargestFile) {
        throw FileFailure("is larger than " + std::to_string(LargestFile) + " bytes");
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got == 0) return bytes;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileFailure("cannot be read: " + SystemReason(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > LargestFile) throw FileFailure("is larger than " + std::to_string(LargestFile) + " bytes");
    }
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may be written only at the close, so the test comes after it. A failed open
    // is caught by the same test, since the stream stays in its failed state.
    file.close();
    if (!file) throw FileFailure("cannot be loaded: writing " + path + " failed");
}

std::string ReadBack(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A view, not a copy: the string must outlive it and stay unchanged meanwhile.
std::span<const unsigned char> AsImage(const std::string& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The file's own name in the tools' messages, not its copy's: a line mark
// before its first line. The mark is a string literal of the preprocessor.
std::string LineMark(const std::string& path) {
    std::string mark = "#line 1 \"";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || byte < 0x20 || byte == 0x7F) {
            const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                  static_cast<char>('0' + ((byte >> 3) & 7)), static_cast<char>('0' + (byte & 7)),
                                  '\0'};
            mark += octal;
        } else {
            mark.push_back(c);
        }
    }
    return mark + "\"\n";
}

// Whether any file in the folder reached the size limit, at which the
// kernel stopped the tool writing it.
bool SizeLimitReached(const std::string& folder, std::uint64_t limit) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file(error) && entry.file_size(error) >= limit) return true;
    }
    return false;
}

bool MentionsMemory(const std::string& output) {
    for (const char* words : {"out of memory", "memory exhausted", "Cannot allocate memory"}) {
        if (output.find(words) != std::string::npos) return true;
    }
    return false;
}

// One tool of the assembly (the preprocessor's run of the driver, or the
// assembler's and linker's), within what is left of the time and within
// the memory and output limits; throws the failure, naming the limit when
// one was met.
void RunTool(const CandidateToolchain& toolchain, const std::vector<std::string>& arguments,
             const PrivateFolder& folder, std::chrono::steady_clock::time_point deadline) {
    const std::string toolFolder = std::filesystem::path(toolchain.Assembler).parent_path().string();
    ProgramLimits limits;
    limits.Time = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                           std::chrono::milliseconds(1));
    limits.MemoryBytes = toolchain.MemoryLimit;
    limits.FileBytes = toolchain.OutputLimit;
    limits.Folder = folder.Path();
    const ProgramOutcome outcome = RunProgram(
        toolchain.Driver, arguments,
        {"PATH=" + toolFolder + (toolFolder == "/usr/bin" ? ":/bin" : ""), "LC_ALL=C", "TMPDIR=" + folder.Path()},
        limits);
    if (outcome.TimedOut) {
        throw FileFailure("does not assemble within the time limit of " + Seconds(toolchain.TimeLimit) +
                          ": the assembler was stopped");
    }
    if (outcome.Exited && outcome.ExitCode == 0) return;
    if (outcome.Output.find("File size limit exceeded") != std::string::npos ||
        SizeLimitReached(folder.Path(), toolchain.OutputLimit)) {
        throw FileFailure("does not assemble within the output limit of " + Bytes(toolchain.OutputLimit) +
                          " a file: the assembler was stopped");
    }
    std::string output = outcome.Output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    const std::size_t first = output.find_first_not_of('\n');
    output.erase(0, first == std::string::npos ? output.size() : first);
    if (MentionsMemory(output)) {
        throw FileFailure("does not assemble within the memory limit of " + Bytes(toolchain.MemoryLimit) +
                          " a process:\n" + output);
    }
    throw FileFailure("does not assemble:\n" + (output.empty() ? toolchain.Driver + " failed" : output));
}

// The assembly file's copy, preprocessed against our header, checked for
// other files it would read, assembled and linked into folder/candidate.so.
// The tools run with an environment of our own, so that no variable
// chooses a program, a header or a library for them.
std::string Assemble(const std::string& path, const std::string& source, const PrivateFolder& folder,
                     const CandidateToolchain& toolchain) {
    for (const auto& [program, package] : {std::pair{toolchain.Driver, toolchain.DriverPackage},
                                           std::pair{toolchain.Assembler, toolchain.AssemblerPackage}}) {
        if (!Executable(program)) {
            throw FileFailure("cannot be assembled: " + program + " is not installed (Debian package " + package + ")");
        }
    }
    RefuseOtherFilesOfPreprocessor(source);
    const auto deadline = std::chrono::steady_clock::now() + toolchain.TimeLimit;
    const std::string include = folder.Path() + "/include";
    std::filesystem::create_directories(include + "/ostravine");
    WriteFile(include + "/ostravine/Candidate.h", CandidateHeaderText);
    const std::string copy = folder.Path() + "/candidate.S";
    WriteFile(copy, LineMark(path) + source);
    const std::string preprocessed = folder.Path() + "/candidate.s";
    const std::string object = folder.Path() + "/candidate.so";
    std::vector<std::string> abi;
    if (OSTRAVINE_I386) abi.push_back("-m32");

    std::vector<std::string> arguments = abi;
    arguments.insert(arguments.end(),
                     {"-E", "-nostdinc", "-I", include, "-x", "assembler-with-cpp", copy, "-o", preprocessed});
    RunTool(toolchain, arguments, folder, deadline);
    RefuseOtherFilesOfAssembler(ReadBack(preprocessed));

    arguments = abi;
    arguments.insert(arguments.end(),
                     {"-pipe", "-shared", "-nostdlib", "-Wl,--eh-frame-hdr", "-Wl,-Bsymbolic", "-Wl,-z,defs",
                      "-Wl,-z,noexecstack", "-x", "assembler", preprocessed, "-o", object});
    RunTool(toolchain, arguments, folder, deadline);
    std::error_code error;
    if (std::filesystem::file_size(object, error) > toolchain.OutputLimit && !error) {
        throw FileFailure("does not assemble within the output limit of " + Bytes(toolchain.OutputLimit) + " a file");
    }
    return object;
}

void LoadCandidateFile(const std::string& path, const CandidateToolchain& toolchain) {
    if (path.empty()) throw FileFailure("names no file");
    const std::string bytes = ReadCandidateFile(path, toolchain.ReadTimeLimit);
    const PrivateFolder folder;
    std::string object;
    if (LooksLikeElf(AsImage(bytes))) {
        // The copy is loaded, so that the bytes checked are the bytes run.
        object = folder.Path() + "/candidate.so";
        WriteFile(object, bytes);
    } else {
        object = Assemble(path, bytes, folder, toolchain);
    }
    const std::string built = ReadBack(object);
    CandidateObjectFacts facts;
    try {
        facts = ReadCandidateObject(AsImage(built));
    } catch (const MessageError& error) {
        throw FileFailure(error.what());
    }

    std::vector<NamedCandidate> candidates;
    for (const ObjectRoutine& routine : facts.Routines) {
        if (auto name = CandidateName(routine.Name)) {
            candidates.push_back({name->first, std::move(name->second), routine.Address});
        }
    }
    OrderAndCheck(candidates);
    const auto routineName = [](const NamedCandidate& candidate) { return RoutineName(candidate); };
    const std::string outsideMacros = " outside KERNEL_ENTRY and KERNEL_END of <ostravine/Candidate.h>";
    if (!facts.ExtentTableAddress) throw FileFailure("has the routine " + routineName(candidates[0]) + outsideMacros);
    if (!facts.UnwindTable) {
        throw FileFailure(
            "has no table of its unwind information, so a fault inside it could not be caught: "
            "link it with --eh-frame-hdr");
    }

    std::optional<SharedObject> loaded;
    try {
        loaded.emplace(object);
    } catch (const MessageError& error) {
        throw FileFailure(std::string("cannot be loaded: ") + error.what());
    }
    const std::uintptr_t base = loaded->Base();
    const void* table = reinterpret_cast<const void*>(base + *facts.ExtentTableAddress);
    const std::size_t rows = facts.ExtentTableBytes / KernelExtentRowBytes;
    std::vector<std::uintptr_t> ends(candidates.size(), 0);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        NamedCandidate& candidate = candidates[c];
        candidate.Address += base;
        bool listed = false;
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

    loaded->Keep();
    AddKernelExtentTable(table, rows * KernelExtentRowBytes);
    // A fault inside one is told by its routine's name.
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        RegisterKernelExtent(reinterpret_cast<const void*>(candidates[c].Address), ends[c] - candidates[c].Address,
                             routineName(candidates[c]));
    }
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
