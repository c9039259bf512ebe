// Candidates from files: each bad file refused with its message and nothing
// changed; the test-only wrong kernels, given as a file, judged exactly as
// compiled in; the example candidate validated, benchmarked and its body
// found by its extent.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "ChildProcess.h"
#include "ScriptedCounter.h"
#include "TemporaryFolder.h"
#include "TestKernels.h"
#include "X87Fixture.h"
#include "benchmark/BenchmarkData.h"
#include "benchmark/BenchmarkRun.h"
#include "kernels/CandidateFiles.h"
#include "kernels/KernelExtents.h"
#include "kernels/Precision.h"
#include "kernels/ResultLineText.h"
#include "platform/CallArea.h"
#include "platform/RunProgram.h"
#include "validation/Validation.h"

namespace ostravine {
namespace {

// True where pointers are four bytes. It picks ELF structures, driver flags, system call numbers
// and expected messages for the ABI this test was built for. Most choices are plain conditional
// expressions, so both arms must compile on either ABI.
constexpr bool I386 = sizeof(void*) == 4;

// The base of the fixtures here. The candidate tables, the current routine of each precision and
// SSEAvailable are shared by the whole process, so whatever a test loads or sets has to be undone
// in TearDown, or it would reach the next test.
class CandidateFiles : public X87Fixture {
protected:
    // The X87Fixture part comes first and is torn down last, so the folder and the loaded
    // candidates live wholly inside its set-up.
    void SetUp() override {
        X87Fixture::SetUp();
        folder_ = test::MakeTemporaryFolder("candidate-files");
        SSEAvailable = MxcsrAvailable();
    }
    void TearDown() override {
        // Loaded rows go first, then the current routines: Validate leaves P::Current() at the
        // last routine it judged, which may come from a file just removed, so the pointer is
        // cleared before another test can use it.
        RemoveLoadedCandidates();
        ForEachPrecision([]<class P>(std::type_identity<P>) { P::Current() = nullptr; });
        SSEAvailable = false;
        test::RemoveTemporaryFolder(folder_);
        X87Fixture::TearDown();
    }

    // Binary mode keeps each byte as given, which matters for the patched ELF images with their
    // NUL and line-break bytes. The stream is a temporary, so the file is closed and complete
    // before the path is returned. A file of the same name is replaced, which the loops below use
    // to write one name again and again.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A shared object built here with the system's driver, as a kernel
    // author would build one beforehand.
    std::string Build(const std::string& name, const std::string& source, const std::vector<std::string>& flags) {
        // The source keeps the whole output name with .S added, so building atload.so writes
        // atload.so.S and leaves a separately written atload.S alone.
        const std::string in = Write(name + ".S", source);
        const std::string out = (folder_ / name).string();
        std::vector<std::string> arguments = flags;
        // The caller's flags decide the kind of output (-shared or -c) and the ABI (-m32); what is
        // added here is the same for every build. The include path lets the source find
        // ostravine/Candidate.h.
        arguments.insert(arguments.end(), {"-I", OSTRAVINE_PUBLIC_HEADERS, "-x", "assembler-with-cpp", in, "-o", out});
        const ProgramOutcome built = RunProgram("/usr/bin/gcc", arguments, {"PATH=/usr/bin:/bin"});
        // An EXPECT, because the fatal ASSERT macros need a function that returns void. After a
        // failed build the path is still returned, with the driver's output in the failure text,
        // and the caller goes on with it.
        EXPECT_TRUE(built.Exited && built.ExitCode == 0) << built.Output;
        return out;
    }

    // One row count per precision, in the order ForEachPrecision visits them. Comparing two such
    // lists shows a change in any table at once; the first test also reads element 1 as the Double
    // count.
    static std::vector<std::size_t> Sizes() {
        std::vector<std::size_t> sizes;
        ForEachPrecision([&sizes]<class P>(std::type_identity<P>) { sizes.push_back(P::Candidates.size()); });
        return sizes;
    }

    std::filesystem::path folder_;
};

const std::string Header = "#include <ostravine/Candidate.h>\n    .intel_syntax noprefix\n";

// The name carries its precision, as in Good_Double. The default body only copies one value from X
// to Z, so it is no correct subtraction; it serves files that are to be refused before any routine
// is judged. The ret is added here and must not be in the body.
std::string Routine(const std::string& name,
                    const std::string& body = "fld QWORD PTR [ARG_X]\nfstp QWORD PTR [ARG_Z]\n") {
    return "KERNEL_ENTRY(" + name + ")\n" + body + "ret\nKERNEL_END(" + name + ")\n";
}

// The section headers of an ELF file of this program's ABI, each given to
// change in place.
using SectionHeader = std::conditional_t<I386, Elf32_Shdr, Elf64_Shdr>;
using FileHeader = std::conditional_t<I386, Elf32_Ehdr, Elf64_Ehdr>;
// Calls change on a copy of each header and writes the copy back, so a file image held in a string
// can be altered without moving a byte. The image must be a complete ELF file of this program's
// own class, because neither the magic nor the sizes are checked.
template <class Change>
void ForEachSectionHeader(std::string& bytes, Change change) {
    // Copied with memcpy, as the bytes of a string need not be aligned for these structures.
    FileHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        SectionHeader section;
        // The table starts at e_shoff and its entries follow each other, so header i lies i times
        // the header size further on.
        char* at = bytes.data() + header.e_shoff + i * sizeof section;
        std::memcpy(&section, at, sizeof section);
        change(section);
        std::memcpy(at, &section, sizeof section);
    }
}

std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A correct complex subtraction, z = x - y, first the real part at offset 0 and then the imaginary
// part at COMPLEX_DOUBLE_IM. The x87 stack is left as it was found: each fld is matched by an
// fstp.
const std::string CorrectDouble =
    "fld QWORD PTR [ARG_X]\nfsub QWORD PTR [ARG_Y]\nfstp QWORD PTR [ARG_Z]\n"
    "fld QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]\nfsub QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]\n"
    "fstp QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]\n";

// Every kind of bad file, with the pieces its message must hold. A file
// that fails adds nothing, and the next file still loads.
TEST_F(CandidateFiles, EachBadFileIsRefusedWithItsReasonAndChangesNothing) {
    const std::string good = Write("good.S", Header + Routine("Good_Double", CorrectDouble));
    // Loaded before the cases and kept loaded through them, so that the "Twice" case has an
    // earlier file to clash with. The counts in before are taken afterwards and so include this
    // row.
    const std::string first = Write("first.S", Header + Routine("Twice_Double", CorrectDouble));
    ASSERT_TRUE(LoadCandidateFiles({first}).empty());
    const std::vector<std::size_t> before = Sizes();

    // What the driver needs to build for the other ABI, and for our own.
    const std::vector<std::string> otherAbi = I386 ? std::vector<std::string>{} : std::vector<std::string>{"-m32"};
    // Both lists assume a driver that builds for x86-64 unless told otherwise: i386 objects need
    // -m32, while x86-64 ones need no flag, whichever of the two this program is.
    const std::vector<std::string> ownAbi = I386 ? std::vector<std::string>{"-m32"} : std::vector<std::string>{};
    // The first list is taken by value, so the result is a longer copy and ownAbi and otherAbi
    // stay as they are for the next use.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // With -nostdlib neither the startup files nor the C library are linked, so these objects name
    // no needed library. The case that must need one leaves the flag out and adds --no-as-needed,
    // which records libm although nothing calls it.
    const std::vector<std::string> sharedFlags = with(ownAbi, {"-shared", "-nostdlib", "-Wl,--eh-frame-hdr"});
    // The files are written and built while this array is initialised, before the first load of
    // the loop. An empty toolchain keeps the defaults; the last two cases name a driver or an
    // assembler that does not exist and use the good file, so that the tool alone is the reason.
    const struct {
        const char* what;
        std::string file;
        // Each piece must occur somewhere in the one message, in any order.
        std::vector<std::string> tells;
        CandidateToolchain toolchain;
    } cases[] = {
        // clang-format off
        {"missing", (folder_ / "missing.S").string(), {"does not exist"}, {}},
        {"a folder", folder_.string(), {"is a folder"}, {}},
        {"no name", "", {"names no file"}, {}},
        {"does not assemble", Write("bad.S", Header + "KERNEL_ENTRY(Bad_Double)\n  fsubx st, QWORD PTR [ARG_Y]\n"),
         {"does not assemble", "bad.S:4: Error"}, {}},
        {"preprocessor error", Write("error.S", "#error no header of its own\n"),
         {"does not assemble", "error.S:1:", "no header of its own"}, {}},
        {"another header", Write("include.S", "#include <no/such/header.h>\n"),
         {"uses #include <no/such/header.h> (line 1); a candidate file may include <ostravine/Candidate.h>"}, {}},
        {"no candidate routine", Write("helper.S", Header + Routine("Helper") + Routine("Double")),
         {"holds no candidate routine", "Name_Double"}, {}},
        {"clash with a shipped candidate", Write("shipped.S", Header + Routine("RegtSubQMVPas1_Single")),
         {"the Single candidate \"RegtSubQMVPas1\", which is a shipped one"}, {}},
        {"clash with an earlier file",
         Write("again.S", Header + Routine("Good2_Double", CorrectDouble) + Routine("Twice_Double", CorrectDouble)),
         {"the Double candidate \"Twice\", which \"" + first + "\" already gave"}, {}},
        {"outside the macros",
         Write("bare.S", Header + ".text\n.globl Bare_Double\n.type Bare_Double, @function\n"
                                  "Bare_Double: ret\n.section .note.GNU-stack,\"\",@progbits\n"),
         {"routine Bare_Double outside KERNEL_ENTRY and KERNEL_END"}, {}},
        {"object of the other ABI",
         Build("other.so", Header + Routine("Other_Double"),
               with(otherAbi, {"-shared", "-nostdlib", "-Wl,--eh-frame-hdr"})),
         {I386 ? "is an object for x86-64 (64-bit x86); this program is the i386 (32-bit x86) one"
               : "is an object for i386 (32-bit x86); this program is the x86-64 (64-bit x86) one"},
         {}},
        {"object file", Build("plain.o", Header + Routine("Plain_Double"), with(ownAbi, {"-c"})),
         {"is an object file, not a shared object"}, {}},
        {"object that needs a library",
         Build("needs.so", Header + Routine("Needs_Double"), with(ownAbi, {"-shared", "-Wl,--no-as-needed", "-lm"})),
         {"needs the library \"libm.so.6\""}, {}},
        {"object without candidates", Build("none.so", Header + Routine("Helper"), sharedFlags),
         {"holds no candidate routine"}, {}},
        {"no compiler driver", good, {"/no/such/gcc is not installed (Debian package gcc)"},
         {"/no/such/gcc", "gcc", "/usr/bin/as", "binutils"}},
        {"no assembler", good, {"/no/such/as is not installed (Debian package binutils)"},
         {"/usr/bin/gcc", "gcc", "/no/such/as", "binutils"}},
        // clang-format on
    };
    for (const auto& c : cases) {
        const std::vector<std::string> failures = LoadCandidateFiles({c.file}, c.toolchain);
        // Fatal, because failures[0] is read right after it.
        ASSERT_EQ(failures.size(), 1u) << c.what;
        // rfind with position 0 can match only at the start, so this is a test for a prefix. The
        // message has to open with the path exactly as it was given, even the empty one.
        EXPECT_EQ(failures[0].rfind("Candidate file \"" + c.file + "\" ", 0), 0u) << c.what << ": " << failures[0];
        for (const std::string& piece : c.tells) {
            EXPECT_NE(failures[0].find(piece), std::string::npos) << c.what << ": " << failures[0];
        }
        // Checks all tables after each refusal. In the file with Good2 and Twice the first routine
        // is new and only the second clashes, so an unchanged count shows that a file is added as
        // a whole or not at all.
        EXPECT_EQ(Sizes(), before) << c.what;
    }
    // One message per failed file; the good one among them loads.
    const std::vector<std::string> failures = LoadCandidateFiles({cases[0].file, good, cases[3].file});
    EXPECT_EQ(failures.size(), 2u);
    // The middle file of the three adds the one Double row, though the file before it and the one
    // after it fail.
    EXPECT_EQ(DoublePrecision::Candidates.size(), before[1] + 1);
    EXPECT_STREQ(DoublePrecision::Candidates.back().ItemText, "Good");
}

TEST_F(CandidateFiles, AFileThatCannotBeReadIsRefused) {
    const std::string path = Write("secret.S", Header + Routine("Secret_Double", CorrectDouble));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Opens the folder to other accounts, so the unprivileged child can get as far as the file and
    // it is the file's own mode that stops it.
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    // Root reads every file: the check runs as an ordinary account.
    const std::string message = RunInChild([&path] {
        // Privileges are dropped in the child alone, so the test process keeps its account and can
        // still clean up. Each way of going wrong returns a text of its own, which then shows in
        // the comparison below.
        if (!DropPrivilege()) return std::string("no privilege drop");
        const std::vector<std::string> failures = LoadCandidateFiles({path});
        return failures.size() == 1 ? failures[0] : std::string("not refused");
    });
    EXPECT_EQ(message, "Candidate file \"" + path + "\" cannot be read: Permission denied");
}

// A private folder of its own for the loads of one test, and the
// processes whose current folder lies in it: the assembler's tools run in
// the private folder of their file.
class CandidateFilesInTheirFolder : public CandidateFiles {
protected:
    void SetUp() override {
        CandidateFiles::SetUp();
        // The value is copied into a string at once, because setenv may invalidate the pointer
        // that getenv returned. An unset variable leaves savedTmpdir_ empty, which is different
        // from one set to an empty text.
        const char* set = std::getenv("TMPDIR");
        if (set != nullptr) savedTmpdir_ = set;
        // A folder of its own below folder_, so the test's sources and FIFOs beside it are not
        // taken for leftovers.
        temporary_ = folder_ / "tmp";
        std::filesystem::create_directory(temporary_);
        ::setenv("TMPDIR", temporary_.c_str(), 1);
    }
    void TearDown() override {
        // TMPDIR is put back, or removed if there was none, before the base class deletes the
        // folder it points into.
        if (savedTmpdir_) {
            ::setenv("TMPDIR", savedTmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        CandidateFiles::TearDown();
    }
    // What a load left behind: private folders, and processes working in them.
    std::vector<std::string> LeftBehind() const {
        std::vector<std::string> left;
        // Only the top level is listed: one entry is enough to show that a private folder stayed.
        for (const auto& entry : std::filesystem::directory_iterator(temporary_)) left.push_back(entry.path());
        std::error_code error;
        for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = process.path().filename();
            // Processes are the entries of /proc whose names are digits alone; the others, such as
            // self, are passed over.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            // The error code form is needed here, since a process may end between the listing and
            // this call, or belong to another account. Either way it is skipped instead of
            // throwing.
            const std::filesystem::path cwd = std::filesystem::read_symlink(process.path() / "cwd", error);
            // A prefix is enough and catches more: for a folder that is already removed Linux
            // still gives the old path, with " (deleted)" after it, so a process that outlived its
            // folder is found as well.
            if (!error && cwd.string().rfind(temporary_.string(), 0) == 0) {
                std::ifstream command(process.path() / "comm");
                std::string program;
                std::getline(command, program);
                // The wording matters: the test that kills a loading process looks for the start
                // "process " and for " (as) " in these entries.
                left.push_back("process " + name + " (" + program + ") in " + cwd.string());
            }
        }
        return left;
    }
    // Opening a FIFO to read waits until someone opens it to write. With no writer, any tool that
    // opens it hangs, and that makes an unwanted open visible as a time limit.
    std::string Fifo(const std::string& name) const {
        const std::string path = (folder_ / name).string();
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }

    std::filesystem::path temporary_;
    std::optional<std::string> savedTmpdir_;
};

// Each way of naming another file for the preprocessor or the assembler,
// each naming a FIFO that nobody writes: refused before any tool could
// open it, or, spelled out by the assembler's own macros, stopped at the
// time limit. The limit here is short, so that a way the check misses
// shows as a failure within seconds.
TEST_F(CandidateFilesInTheirFolder, AFileNamingAnotherIsRefusedOrStoppedAndLeavesNothing) {
    const std::string fifo = Fifo("fifo");
    const std::string good = Routine("Good_Double", CorrectDouble);
    CandidateToolchain quick;
    // Short enough to fail fast, and part of the expected text: the last case must name "3 s".
    quick.TimeLimit = std::chrono::seconds(3);
    const struct {
        const char* what;
        std::string source;
        std::string tells;
    } cases[] = {
        // clang-format off
        {"include", Header + "#include \"" + fifo + "\"\n" + good, "uses #include \"" + fifo + "\" (line 3)"},
        {"include of a macro", "#define F \"" + fifo + "\"\n#include F\n", "uses #include F (line 2)"},
        {"indented, commented", Header + "  /* a */ # /* b */ include /* c */ \"" + fifo + "\"\n",
         "uses #include"},
        {"spliced", Header + "#\\\ninclu\\  \nde \"" + fifo + "\"\n", "uses #include \"" + fifo + "\" (line 3)"},
        {"after a comment of lines", Header + "/*\n*/ #include \"" + fifo + "\"\n", "uses #include"},
        {"include_next", "#include_next <" + fifo + ">\n", "uses #include_next"},
        {"import", "#import \"" + fifo + "\"\n", "uses #import"},
        {"__has_include", "#if __has_include(\"" + fifo + "\")\n#endif\n", "uses __has_include (line 1)"},
        {"pragma", "#pragma GCC dependency \"" + fifo + "\"\n", "uses #pragma (line 1)"},
        {"_Pragma", "_Pragma(\"GCC dependency \\\"" + fifo + "\\\"\")\n", "uses _Pragma"},
        {".incbin", Header + good + ".data\n.incbin \"" + fifo + "\"\n", "uses .incbin;"},
        {".include", Header + ".include \"" + fifo + "\"\n", "uses .include;"},
        {"a macro of the preprocessor", Header + "#define Take .INCBIN\nTake \"" + fifo + "\"\n", "uses .incbin;"},
        {"a macro of the assembler",
         Header + ".macro take a, b\n.\\a\\b \"" + fifo + "\"\n.endm\n.data\ntake inc, bin\n",
         "does not assemble within the time limit of 3 s: the assembler was stopped"},
        // clang-format on
    };
    for (const auto& c : cases) {
        const std::string file = Write("other.S", c.source);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::string> failures = LoadCandidateFiles({file}, quick);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(failures.size(), 1u) << c.what;
        EXPECT_NE(failures[0].find(c.tells), std::string::npos) << c.what << ": " << failures[0];
        // Checked as soon as the load returns, with no waiting: the load itself has to end its
        // tools and remove its folder, also after a time-out.
        EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << c.what;
        std::printf("%s: %.2f s\n", c.what, took);
        RemoveLoadedCandidates();
    }
    // What only looks like such a directive is none.
    const std::string lookalikes = Write("lookalikes.S", Header +
                                                             "# don't read this as a string\n"
                                                             "// #include \"" +
                                                             fifo +
                                                             "\"\n"
                                                             "/* #include \"" +
                                                             fifo +
                                                             "\" */\n"
                                                             ".section .rodata\n.ascii \"/*\"\n"
                                                             "#define included 1\n" +
                                                             good + ".section .rodata\n.ascii \"*/\"\n");
    EXPECT_EQ(LoadCandidateFiles({lookalikes}, quick), std::vector<std::string>{});
    EXPECT_STREQ(DoublePrecision::Candidates.back().ItemText, "Good");
}

// Each limit met by a file written to meet it, said by name; the tools'
// processes and the private folder are gone after each.
TEST_F(CandidateFilesInTheirFolder, EachLimitEndsTheAssemblySayingWhich) {
    CandidateToolchain quick;
    quick.TimeLimit = std::chrono::seconds(3);
    // Both repeat cases ask for 100,000,000 nops. Asked for in one .rept they run into the memory
    // limit; as 10000 times 10000 they grow in small pieces and run into the time limit instead.
    // The .fill is one short line, yet it asks for 100,000,000 bytes of output against a limit of
    // 16,777,216.
    const struct {
        const char* what;
        std::string source;
        // Only the time case shortens the limit. The other two keep the default toolchain, so
        // their messages show the default limits.
        CandidateToolchain toolchain;
        std::string tells;
    } cases[] = {
        // clang-format off
        {"memory", Header + ".text\n.rept 100000000\nnop\n.endr\n", {},
         "does not assemble within the memory limit of 1 GiB (1073741824 bytes) a process:\n"},
        {"time", Header + ".text\n.rept 10000\n.rept 10000\nnop\n.endr\n.endr\n", quick,
         "does not assemble within the time limit of 3 s: the assembler was stopped"},
        {"output", Header + ".text\n.fill 100000000, 1, 0x90\n", {},
         "does not assemble within the output limit of 16 MiB (16777216 bytes) a file"},
        // clang-format on
    };
    for (const auto& c : cases) {
        const std::string file = Write("limit.S", c.source);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::string> failures = LoadCandidateFiles({file}, c.toolchain);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(failures.size(), 1u) << c.what;
        EXPECT_NE(failures[0].find(c.tells), std::string::npos) << c.what << ": " << failures[0];
        EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << c.what;
        std::printf("%s limit: %.2f s\n", c.what, took);
    }
}

// A process killed while its file is assembled, or just before, by a
// signal it could handle or by one it cannot: the tools end with it, and
// its private folder goes.
TEST_F(CandidateFilesInTheirFolder, TheToolsAndTheFolderGoWithAKilledProcess) {
    // The nested repeats keep the assembler busy for seconds, long enough to be seen running and
    // to be killed in the middle of its work.
    const std::string file = Write("slow.S", Header + ".text\n.rept 10000\n.rept 10000\nnop\n.endr\n.endr\n");
    // The assembler proper, after the preprocessor's run.
    const auto assembling = [this] {
        for (const std::string& left : LeftBehind()) {
            // Looks for the assembler by its process name. The driver runs in the same folder and
            // is not enough, as it is there during the preprocessor's run too.
            if (left.rfind("process ", 0) == 0 && left.find(" (as) ") != std::string::npos) return true;
        }
        return false;
    };
    // SIGKILL gives the process no chance to tidy up, so whatever cleans up after it must be
    // another process. The delays of 3 and 10 ms aim at the time before the assembler runs, when
    // the folder and the helpers may be only partly set up.
    const struct {
        int signal;
        std::chrono::milliseconds after;  // the start, or 0: while it assembles
    } cases[] = {{SIGTERM, {}},
                 {SIGINT, {}},
                 {SIGKILL, {}},
                 {SIGKILL, std::chrono::milliseconds(3)},
                 {SIGKILL, std::chrono::milliseconds(10)}};
    for (const auto& c : cases) {
        // A program of its own does the loading, so the signal ends that one and not the test.
        std::string program = OSTRAVINE_LOADER, given = file;
        std::string temporary = "TMPDIR=" + temporary_.string(), path = "PATH=/usr/bin:/bin";
        // The argument and environment arrays want writable char pointers, so they point into the
        // strings above, which must live until the spawn has returned.
        char* argv[] = {program.data(), given.data(), nullptr};
        // The whole environment of the child. TMPDIR sends its private folder to where LeftBehind
        // looks.
        char* envp[] = {temporary.data(), path.data(), nullptr};
        // Signals at their defaults, whatever the test runner ignores.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all;
        sigfillset(&all);
        // An ignored signal stays ignored across exec, so a runner that ignores SIGINT would
        // otherwise pass that on and the child would outlive the kill. This set takes effect only
        // together with the POSIX_SPAWN_SETSIGDEF flag below.
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t child = -1;
        // Has to be fatal: after a failed spawn child could still be -1, and kill(-1, ...) signals
        // every process this account may signal.
        ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, envp), 0);
        posix_spawnattr_destroy(&attributes);
        if (c.after.count() == 0) {
            // Polls for at most 10 s, so an assembler that never starts fails the check below and
            // does not hang the test.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!assembling() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(assembling()) << "the assembler did not start";
        } else {
            std::this_thread::sleep_for(c.after);
        }
        ::kill(child, c.signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The process must have died by the very signal sent. A loader that catches SIGTERM or
        // SIGINT to clean up and then exits with a code would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        // The watcher and the guardian need a moment after the kill.
        const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The cleaning is done by other processes after the child is gone, so waitpid does not
        // wait for it. The loop allows them 5 s and leaves as soon as nothing is left.
        while (!LeftBehind().empty() && std::chrono::steady_clock::now() < gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << "signal " << c.signal << " after " << c.after.count();
    }
}

// Standard input, a pipe and a FIFO are read once, to their end, and what
// was read is assembled; a FIFO that nobody opens is given up in time.
TEST_F(CandidateFilesInTheirFolder, StandardInputPipesAndFifosAreReadOnce) {
    const std::string source = Header + Routine("Given_Double", CorrectDouble);
    const std::string file = Write("given.S", source);
    // A second descriptor for the real standard input, used to put it back after each load.
    const int savedInput = ::dup(0);
    ASSERT_GE(savedInput, 0);
    // Takes over the descriptor it is given: it is copied onto 0 and the original closed. Standard
    // input is restored right after the load. The result is "loaded", "not loaded" where no
    // failure was told but the last row is another, or the failure's message.
    const auto fromStandardInput = [&](int fd) {
        ::dup2(fd, 0);
        ::close(fd);
        std::vector<std::string> failures = LoadCandidateFiles({"/dev/stdin"});
        ::dup2(savedInput, 0);
        // The name is read before the rows are removed. The removal is needed between calls, as a
        // second Given_Double would clash with the first.
        const bool loaded = failures.empty() && std::string(DoublePrecision::Candidates.back().ItemText) == "Given";
        RemoveLoadedCandidates();
        return loaded ? std::string("loaded") : failures.empty() ? "not loaded" : failures[0];
    };
    // --candidates=/dev/stdin < given.S
    EXPECT_EQ(fromStandardInput(::open(file.c_str(), O_RDONLY)), "loaded");
    // cat given.S | ... --candidates=/dev/stdin
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    // Nobody reads the pipe yet, so this works only because the short source fits into the pipe's
    // buffer; a larger one would block here. The write end is closed next, since the reader sees
    // the end only when no writer is left.
    ASSERT_EQ(::write(channel[1], source.data(), source.size()), static_cast<ssize_t>(source.size()));
    ::close(channel[1]);
    EXPECT_EQ(fromStandardInput(channel[0]), "loaded");
    ::close(savedInput);

    const std::string fifo = Fifo("given.fifo");
    // A thread of its own, because opening the FIFO to write waits until the load opens it to
    // read. It writes once and closes, so a load that opened the FIFO a second time would find no
    // writer and no text.
    std::thread writer([&fifo, &source] { std::ofstream(fifo, std::ios::binary) << source; });
    EXPECT_EQ(LoadCandidateFiles({fifo}), std::vector<std::string>{});
    writer.join();
    EXPECT_STREQ(DoublePrecision::Candidates.back().ItemText, "Given");
    RemoveLoadedCandidates();

    CandidateToolchain impatient;
    impatient.ReadTimeLimit = std::chrono::milliseconds(300);
    // By now the writer has ended, so the same FIFO has nobody at its other end. The whole message
    // is compared, with the limit in the unit it was set in.
    EXPECT_EQ(LoadCandidateFiles({fifo}, impatient),
              std::vector<std::string>{"Candidate file \"" + fifo +
                                       "\" is a pipe or FIFO that gave no end within 300 ms (it is read once, to its "
                                       "end, before anything is assembled)"});
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// The path swapped between a good file and a FIFO nobody writes, over and
// over while it is loaded: each load ends, with the good file's candidate
// or the FIFO's message, never with half of each.
TEST_F(CandidateFilesInTheirFolder, APathSwappedToAFifoWhileLoadingEndsEachTime) {
    const std::string good = Write("good.S", Header + Routine("Swapped_Double", CorrectDouble));
    const std::string fifo = Fifo("swap.fifo");
    const std::string link = (folder_ / "link.S").string();
    // The new link is made under this second name and then renamed over the first. A rename
    // replaces its target in one step, so link.S exists at every moment and points either to the
    // good file or to the FIFO.
    const std::string next = (folder_ / "link.next").string();
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        // Unlinking first is needed because symlink fails on an existing name. With 200
        // microseconds between swaps, the path may well change many times during a single load.
        for (bool toFifo = true; !done; toFifo = !toFifo) {
            ::unlink(next.c_str());
            if (::symlink((toFifo ? fifo : good).c_str(), next.c_str()) == 0) ::rename(next.c_str(), link.c_str());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    CandidateToolchain impatient;
    impatient.ReadTimeLimit = std::chrono::milliseconds(200);
    // Only printed, not checked: which of the two a load meets is a matter of timing. What is
    // checked is that each attempt ends in one of the two ways.
    int loaded = 0, refused = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::string> failures = LoadCandidateFiles({link}, impatient);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failures.empty()) {
            ++loaded;
            EXPECT_STREQ(DoublePrecision::Candidates.back().ItemText, "Swapped");
        } else {
            ++refused;
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_NE(failures[0].find("is a pipe or FIFO that gave no end within 200 ms"), std::string::npos)
                << failures[0];
        }
        std::printf("try %d: %s in %.2f s\n", attempt, failures.empty() ? "loaded" : "refused", took);
        // Without this the next successful attempt would be refused, as "Swapped" would already be
        // taken by an earlier file.
        RemoveLoadedCandidates();
    }
    // The flag ends the swapper's loop and the join waits for it, so no link is changed any more
    // while the folder is checked and removed.
    done = true;
    swapper.join();
    std::printf("%d loaded, %d refused as a FIFO\n", loaded, refused);
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// Code of a candidate file that the loader would run by itself, before any
// check of ours could: refused by its headers, as an object built
// beforehand and as assembly alike. Each would end or stop this process if
// it ran.
TEST_F(CandidateFilesInTheirFolder, AFileWithCodeThatRunsAtLoadIsRefusedAndNothingOfItRuns) {
    // The exit system call of each ABI with status 7, made directly so that it needs no library.
    // Had it run, the whole test program would end there with that status.
    const std::string exits = I386 ? "mov eax, 1\nmov ebx, 7\nint 0x80\n" : "mov eax, 60\nmov edi, 7\nsyscall\n";
    // A correct candidate comes first, so the file has nothing else to be refused for. AtLoad is a
    // plain label outside the kernel macros, and the section text given by the case is what makes
    // the loader call it.
    const auto withCode = [&](const std::string& section, const std::string& body) {
        return Header + Routine("Entry_Double", CorrectDouble) + ".text\nAtLoad:\n" + body + section;
    };
    // The expected section is the one in the linked object, not always the one written: the linker
    // gathers .init_array.00100 and the old .ctors into .init_array. For _init and _fini there is
    // no such section; the linker records these symbols as dynamic entries.
    const struct {
        const char* what;
        std::string source;
        std::string tells;
    } cases[] = {
        // clang-format off
        {"a constructor that exits", withCode(".section .init_array, \"aw\"\n.dc.a AtLoad\n", exits),
         "has code that would run as it is loaded or unloaded (the section .init_array)"},
        {"a constructor that faults", withCode(".section .init_array.00100, \"aw\"\n.dc.a AtLoad\n", "ud2\n"),
         "(the section .init_array)"},
        {"an old-style constructor that loops", withCode(".section .ctors, \"aw\"\n.dc.a AtLoad\n", "jmp AtLoad\n"),
         "(the section .init_array)"},
        {"a finaliser", withCode(".section .fini_array, \"aw\"\n.dc.a AtLoad\n", exits),
         "(the section .fini_array)"},
        {"_init", withCode(".globl _init\n.set _init, AtLoad\n", exits), "(the dynamic entry DT_INIT)"},
        {"_fini", withCode(".globl _fini\n.set _fini, AtLoad\n", exits), "(the dynamic entry DT_FINI)"},
        {"an IFUNC resolver",
         withCode(".globl Chosen\n.type Chosen, @gnu_indirect_function\n.set Chosen, AtLoad\n"
                  ".data\n.dc.a Chosen\n", exits),
         "has code that would run as it is loaded (an IFUNC resolver"},
        // clang-format on
    };
    const std::vector<std::string> flags =
        I386 ? std::vector<std::string>{"-m32", "-shared", "-nostdlib", "-Wl,--eh-frame-hdr"}
             : std::vector<std::string>{"-shared", "-nostdlib", "-Wl,--eh-frame-hdr"};
    const std::vector<std::size_t> before = Sizes();
    for (const auto& c : cases) {
        const std::string source = Write("atload.S", c.source);
        const std::string object = Build("atload.so", c.source, flags);
        // The same code goes in twice, as assembly that the load builds itself and as a finished
        // object, and both must be refused with the same reason.
        for (const std::string& file : {source, object}) {
            const std::vector<std::string> failures = LoadCandidateFiles({file});
            ASSERT_EQ(failures.size(), 1u) << c.what;
            EXPECT_EQ(failures[0].rfind("Candidate file \"" + file + "\" ", 0), 0u) << failures[0];
            EXPECT_NE(failures[0].find(c.tells), std::string::npos) << c.what << ": " << failures[0];
            EXPECT_NE(failures[0].find("this one is not loaded"), std::string::npos) << failures[0];
            EXPECT_EQ(Sizes(), before) << c.what;
            EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << c.what;
        }
    }

    // The section renamed and made plain data, as a patched file could:
    // the loader still finds the constructor by its dynamic entry.
    std::string patched =
        Read(Build("renamed.so", withCode(".section .init_array, \"aw\"\n.dc.a AtLoad\n", exits), flags));
    // The length 12 takes in the closing NUL after the 11 characters, which a plain literal would
    // drop, so the match is the complete name in the string table.
    const std::size_t name = patched.find(std::string(".init_array\0", 12));
    ASSERT_NE(name, std::string::npos);
    // One letter is changed for another, so the name keeps its length and no offset in the file
    // moves.
    patched[name + 1] = 'x';  // ".xnit_array"
    // The type is changed as well, so neither the name nor the type of the section gives the
    // constructor away. The dynamic section is left alone, and it is what the loader goes by.
    ForEachSectionHeader(patched, [](SectionHeader& section) {
        if (section.sh_type == SHT_INIT_ARRAY) section.sh_type = SHT_PROGBITS;
    });
    const std::string renamed = Write("renamed.so", patched);
    const std::vector<std::string> failures = LoadCandidateFiles({renamed});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("(the dynamic entry DT_INIT_ARRAY)"), std::string::npos) << failures[0];
    EXPECT_EQ(Sizes(), before);
}

// A routine name with a TAB or a line break patched into an object would
// write a line of its own into a result file: refused, the name shown
// with its controls spelled out.
TEST_F(CandidateFilesInTheirFolder, ANameOfOtherThanLettersDigitsAndUnderscoreIsRefused) {
    const std::vector<std::string> flags =
        I386 ? std::vector<std::string>{"-m32", "-shared", "-nostdlib", "-Wl,--eh-frame-hdr"}
             : std::vector<std::string>{"-shared", "-nostdlib", "-Wl,--eh-frame-hdr"};
    const std::string built = Read(Build("named.so", Header + Routine("Good_Double", CorrectDouble), flags));
    // Each name is exactly as long as Good_Double, 11 bytes, with the two escapes of the last one
    // counting as two bytes. Only so can it be patched in without moving anything else; a new row
    // must keep that length.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"Go\td_Double", "\"Go\\td_Double\""},
        {"G\r\nd_Double", "\"G\\r\\nd_Double\""},
        {"Go d_Double", "\"Go d_Double\""},
        {"Go\xC3\xA9_Double", "\"Go\\xC3\\xA9_Double\""},
    };
    const std::vector<std::size_t> before = Sizes();
    for (const auto& c : cases) {
        std::string patched = built;
        int replaced = 0;
        // The name can stand in more than one string table, so every occurrence is replaced. Each
        // search starts one byte after the last find.
        for (std::size_t at = patched.find("Good_Double"); at != std::string::npos;
             at = patched.find("Good_Double", at + 1)) {
            patched.replace(at, c.name.size(), c.name);
            ++replaced;
        }
        ASSERT_GT(replaced, 0);
        const std::string file = Write("named.so", patched);
        const std::vector<std::string> failures = LoadCandidateFiles({file});
        ASSERT_EQ(failures.size(), 1u) << c.shown;
        // The complete message is compared, so a raw control character in place of its escape
        // would fail.
        EXPECT_EQ(failures[0], "Candidate file \"" + file + "\" has the routine " + c.shown +
                                   ", whose name is not letters, digits and _ alone");
        EXPECT_EQ(Sizes(), before) << c.shown;
    }
}

// The rows of the wrong-candidate table that every precision has, the
// correct ones that move the stack top or clobber scratch registers among
// them. Stems as in TestKernels.S.
const char* const WrongStems[] = {
    // clang-format off
    "TestReversed",   "TestEmpty",          "TestReOnly",        "TestSwapped",
    "TestFixedControlWord", "TestMasksExceptions", "TestPartialRestore", "TestFullWhenOne",
    "TestTopMovedFull", "TestPendingUnlessNearest", "TestMxcsrFlag", "TestFlushToZero",
    "TestWritePastZ", "TestWriteBeforeZ",   "TestReadPastX",     "TestWritesX",
    "TestZeroDivide", "TestNullWrite",      "TestAbsDifference", "TestNearestAlways",
    "TestTopMovedEmpty", "TestClobbersScratch", "TestAlignmentCheck", "TestCallerFrameRestored",
    "TestStackFault", "TestOwnConstant", "TestLocalHelper",
    // clang-format on
};

// The correct ones among them.
bool CorrectStem(const std::string& stem) {
    // Stems not in this list must fail validation, so a correct kernel added to WrongStems has to
    // be entered here too.
    for (const char* correct : {"TestTopMovedEmpty", "TestClobbersScratch", "TestOwnConstant", "TestLocalHelper"}) {
        if (stem == correct) return true;
    }
    return false;
}

// Declared without a general definition: only the three specialisations made by the macro below
// exist, and use with another precision fails at link time.
template <class P>
typename P::Function Compiled(const std::string& stem);

// Makes one specialisation that looks a stem up among the compiled-in routines of its precision,
// for instance "TestEmpty" to TestEmpty_Double. An unknown stem gives null, which
// ExpectTheSameVerdictsAsCompiledIn reports. A stem added to WrongStems needs its row here as
// well.
#define OSTRAVINE_COMPILED(P, suffix)                                         \
    template <>                                                               \
    P::Function Compiled<P>(const std::string& stem) {                        \
        const std::pair<const char*, P::Function> all[] = {                   \
            {"TestReversed", &TestReversed_##suffix},                         \
            {"TestEmpty", &TestEmpty_##suffix},                               \
            {"TestReOnly", &TestReOnly_##suffix},                             \
            {"TestSwapped", &TestSwapped_##suffix},                           \
            {"TestFixedControlWord", &TestFixedControlWord_##suffix},         \
            {"TestMasksExceptions", &TestMasksExceptions_##suffix},           \
            {"TestPartialRestore", &TestPartialRestore_##suffix},             \
            {"TestFullWhenOne", &TestFullWhenOne_##suffix},                   \
            {"TestTopMovedFull", &TestTopMovedFull_##suffix},                 \
            {"TestPendingUnlessNearest", &TestPendingUnlessNearest_##suffix}, \
            {"TestMxcsrFlag", &TestMxcsrFlag_##suffix},                       \
            {"TestFlushToZero", &TestFlushToZero_##suffix},                   \
            {"TestWritePastZ", &TestWritePastZ_##suffix},                     \
            {"TestWriteBeforeZ", &TestWriteBeforeZ_##suffix},                 \
            {"TestReadPastX", &TestReadPastX_##suffix},                       \
            {"TestWritesX", &TestWritesX_##suffix},                           \
            {"TestZeroDivide", &TestZeroDivide_##suffix},                     \
            {"TestNullWrite", &TestNullWrite_##suffix},                       \
            {"TestAbsDifference", &TestAbsDifference_##suffix},               \
            {"TestNearestAlways", &TestNearestAlways_##suffix},               \
            {"TestTopMovedEmpty", &TestTopMovedEmpty_##suffix},               \
            {"TestClobbersScratch", &TestClobbersScratch_##suffix},           \
            {"TestAlignmentCheck", &TestAlignmentCheck_##suffix},             \
            {"TestCallerFrameRestored", &TestCallerFrameRestored_##suffix},   \
            {"TestStackFault", &TestStackFault_##suffix},                     \
            {"TestOwnConstant", &TestOwnConstant_##suffix},                   \
            {"TestLocalHelper", &TestLocalHelper_##suffix},                   \
        };                                                                    \
        for (const auto& [name, routine] : all) {                             \
            if (stem == name) return routine;                                 \
        }                                                                     \
        return nullptr;                                                       \
    }
OSTRAVINE_COMPILED(ExtendedPrecision, Extended)
OSTRAVINE_COMPILED(DoublePrecision, Double)
OSTRAVINE_COMPILED(SinglePrecision, Single)
#undef OSTRAVINE_COMPILED

template <class P>
typename P::Function Loaded(const std::string& itemText) {
    // Rows carry the name without its precision, so the same stem is looked up in each table. Null
    // means that no row has it.
    for (const auto& entry : P::Candidates) {
        if (itemText == entry.ItemText) return entry.Routine;
    }
    return nullptr;
}

template <class P>
ValidationVerdict Validate(typename P::Function routine) {
    // The validation takes no routine but judges the current one, so that is set first. It stays
    // set afterwards; the benchmark of the example relies on this, and TearDown clears it.
    PlainControlWordHost host(0);
    P::Current() = routine;
    return ValidateCurrentCandidate<P>(host);
}

// Addresses differ between the two copies of a kernel, and between the
// guarded pages of two validations; all else must be the same.
std::string WithoutAddresses(const std::string& reason) {
    // For instance "address 7F00A0" becomes "address <address>". Other numbers in the reason
    // remain and still have to agree.
    return std::regex_replace(reason, std::regex("address [0-9A-Fa-f]+"), "address <address>");
}

template <class P>
void ExpectTheSameVerdictsAsCompiledIn(const std::vector<std::string>& stems) {
    for (const std::string& stem : stems) {
        const typename P::Function compiled = Compiled<P>(stem);
        const typename P::Function loaded = Loaded<P>(stem);
        ASSERT_NE(compiled, nullptr) << stem;
        ASSERT_NE(loaded, nullptr) << stem;
        // Makes sure there really are two copies of the code. If the lookup gave the compiled
        // routine both times, the comparison would prove nothing.
        ASSERT_NE(compiled, loaded) << stem;
        const ValidationVerdict fromFile = Validate<P>(loaded);
        const ValidationVerdict builtIn = Validate<P>(compiled);
        EXPECT_EQ(fromFile.passed, builtIn.passed) << P::Word << " " << stem;
        EXPECT_EQ(WithoutAddresses(fromFile.reason), WithoutAddresses(builtIn.reason)) << P::Word << " " << stem;
        // Agreement alone would also hold if both copies were judged wrongly, so the verdict is
        // checked against what the stem is known to deserve.
        EXPECT_EQ(fromFile.passed, CorrectStem(stem)) << P::Word << " " << stem << ": " << fromFile.reason;
    }
}

class WrongCandidatesFromAFile : public CandidateFiles {
protected:
    void SetUp() override {
        CandidateFiles::SetUp();
        // A fatal failure in SetUp makes the framework skip the test body, so no test goes looking
        // for rows that were not loaded.
        ASSERT_EQ(LoadCandidateFiles({OSTRAVINE_TEST_KERNELS_SOURCE}), std::vector<std::string>{});
    }
    static std::vector<std::string> AllStems() { return {std::begin(WrongStems), std::end(WrongStems)}; }
};

TEST_F(WrongCandidatesFromAFile, DoubleAndSingleGetTheVerdictsAndReasonsOfTheCompiledIn) {
    ExpectTheSameVerdictsAsCompiledIn<DoublePrecision>(AllStems());
    ExpectTheSameVerdictsAsCompiledIn<SinglePrecision>(AllStems());
    // Kinds of fault only Double has.
    const std::pair<const char*, TDoubleFunction> onlyDouble[] = {
        // clang-format off
        {"TestIllegalInstruction", &TestIllegalInstruction_Double},
        {"TestPendingZeroDivide", &TestPendingZeroDivide_Double},
        {"TestSseRounding", &TestSseRounding_Double},
        {"TestTrapFlag", &TestTrapFlag_Double},
        {"TestBreakpoint", &TestBreakpoint_Double},
        // clang-format on
    };
    // A vector, so that the row which depends on the platform and on the gate can be appended.
    std::vector<std::pair<const char*, TDoubleFunction>> rows(std::begin(onlyDouble), std::end(onlyDouble));
#if !defined(_WIN32)
    // Refused from loaded code as from ours (where it is not refused, the
    // thread would go on with every signal blocked).
    if (ThisThreadsCallArea().GateWorks)
        rows.push_back({"TestBlocksSignalsAndReturns", &TestBlocksSignalsAndReturns_Double});
#endif
    for (const auto& [stem, compiled] : rows) {
        const ValidationVerdict fromFile = Validate<DoublePrecision>(Loaded<DoublePrecision>(stem));
        const ValidationVerdict builtIn = Validate<DoublePrecision>(compiled);
        // None of these kernels is correct, so the expected verdict is a plain failure and
        // CorrectStem is not asked.
        EXPECT_FALSE(fromFile.passed) << stem;
        EXPECT_EQ(WithoutAddresses(fromFile.reason), WithoutAddresses(builtIn.reason)) << stem;
    }
}

// An Extended candidate that gets past the sweep costs seconds, twice
// here; the tests after it run the same code for every precision, and
// Double and Single take every row through them above.
TEST_F(WrongCandidatesFromAFile, ExtendedGetsTheVerdictsAndReasonsOfTheCompiledIn) {
    // None of the correct stems is in this list, since a correct kernel would have to go through
    // the whole Extended validation twice.
    ExpectTheSameVerdictsAsCompiledIn<ExtendedPrecision>(
        {"TestReversed", "TestEmpty", "TestReOnly", "TestSwapped", "TestMasksExceptions", "TestPartialRestore",
         "TestFullWhenOne", "TestTopMovedFull", "TestWritePastZ", "TestWriteBeforeZ", "TestReadPastX", "TestWritesX",
         "TestZeroDivide", "TestNullWrite"});
}

TEST_F(WrongCandidatesFromAFile, EachLoadedRoutineHasTheExtentOfItsCompiledTwin) {
    ForEachPrecision([]<class P>(std::type_identity<P>) {
        for (const char* stem : WrongStems) {
            const std::optional<KernelExtent> loaded = KernelExtentOf(Loaded<P>(stem));
            const std::optional<KernelExtent> compiled = KernelExtentOf(Compiled<P>(stem));
            // Fatal before the two extents are dereferenced. Inside this lambda it only ends the
            // current precision, and the next one is still visited.
            ASSERT_TRUE(loaded && compiled) << P::Word << " " << stem;
            EXPECT_EQ(loaded->Entry, reinterpret_cast<std::uintptr_t>(Loaded<P>(stem)));
            // Both copies come from the same source, so they must have the same length, though
            // their addresses differ.
            EXPECT_EQ(loaded->Bytes, compiled->Bytes) << P::Word << " " << stem;
        }
    });
}

// The benchmark needs a display to write to; this one drops everything, so only the report lines
// are left to check.
class NoDisplay final : public SpreadDisplay {
public:
    void SetText(SpreadEdit, const std::string&) override {}
    void SetMaxSpreadColour(SpreadColour) override {}
    void Repaint() override {}
};

// The example beside the header, as the README walks through it.
TEST_F(CandidateFiles, TheExampleIsAppendedValidatedAndBenchmarked) {
    ASSERT_EQ(LoadCandidateFiles({OSTRAVINE_EXAMPLE_CANDIDATE}), std::vector<std::string>{});
    // The example file gives one routine for Double and one for Extended, and none for Single.
    // Comparing with ShippedCandidates also shows that nothing from an earlier test is left in the
    // tables.
    ASSERT_EQ(DoublePrecision::Candidates.size(), DoublePrecision::ShippedCandidates.size() + 1);
    ASSERT_EQ(ExtendedPrecision::Candidates.size(), ExtendedPrecision::ShippedCandidates.size() + 1);
    ASSERT_EQ(SinglePrecision::Candidates.size(), SinglePrecision::ShippedCandidates.size());
    const auto& row = DoublePrecision::Candidates.back();
    EXPECT_STREQ(row.ItemText, "ExampleSub");
    // From its entry to its final RET, which the benchmark's copy needs.
    const std::optional<KernelExtent> extent = KernelExtentOf(row.Routine);
    ASSERT_TRUE(extent);
    EXPECT_EQ(extent->Entry, reinterpret_cast<std::uintptr_t>(row.Routine));
    // Rules out an empty or tiny extent before the last byte is read at Bytes - 1, an index that
    // would wrap round if Bytes were 0.
    ASSERT_GT(extent->Bytes, 6u);
    // 0xC3 is the one-byte near RET, so the extent ends with the return itself and not with
    // padding after it.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(extent->Entry)[extent->Bytes - 1], 0xC3);

    // Also makes this routine the current one, which the benchmark below measures without being
    // told which it is. The order of the two steps therefore matters.
    const ValidationVerdict verdict = Validate<DoublePrecision>(row.Routine);
    EXPECT_TRUE(verdict.passed) << verdict.reason;

    CreateBenchmarkDataSets();
    VectorReportLines report;
    NoDisplay display;
    // Durations come from a script and not from a clock, so the result is the same on every
    // machine: the first three add up to 1 + 1 + 1 = 3 and the last three to 2 + 2 + 2 = 6, the
    // two times in the expected line.
    ScriptedCounter counter(100, ScriptedCounter::Durations({1, 1, 1, 2, 2, 2}));
    BenchmarkCurrentCandidate<DoublePrecision>(
        row.ItemText, report, display, [](const std::string&) {}, counter);
    const std::string expected =
        BenchmarkResultLine::Of<DoublePrecision>("ExampleSub", AddressDigit(row.Routine), BenchmarkTimes{3, 6}).Text();
    // The report must hold this one line and nothing more.
    EXPECT_EQ(report.Lines(), std::vector<std::string>{expected});
}

}  // namespace
}  // namespace ostravine
