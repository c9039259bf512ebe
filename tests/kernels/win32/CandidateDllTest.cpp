// Candidate files on Windows: the example beside the header built into a DLL, and what is refused.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TemporaryFolder.h"
#include "X87Fixture.h"
#include "kernels/CandidateFiles.h"
#include "kernels/KernelExtents.h"
#include "kernels/Precision.h"
#include "platform/ProgramFile.h"
#include "validation/Validation.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder and puts the process-wide candidate lists back
// afterwards, so a test can compare their sizes with ShippedCandidates whatever ran before it.
class CandidateDlls : public X87Fixture {
protected:
    void SetUp() override {
        X87Fixture::SetUp();
        folder_ = test::MakeTemporaryFolder("ostravine-dlls");
    }
    // Undoes SetUp in reverse order. The candidate lists outlive a test, so rows it appended have
    // to go here, or the size checks of later tests would count them.
    void TearDown() override {
        RemoveLoadedCandidates();
        test::RemoveTemporaryFolder(folder_);
        X87Fixture::TearDown();
    }
    // Built beside this test program by the documented command.
    static std::string ExampleDll() { return Beside("example-candidate.dll"); }
    // Starts from the running program's folder rather than the working directory, so the tests
    // find their DLLs wherever they are started from.
    static std::string Beside(const std::string& name) {
        return (fs::path(RunningProgramFile()).parent_path() / name).string();
    }
    // Binary mode keeps Windows from writing each \n as \r\n, which would shift every later offset
    // in a DLL. The unnamed stream closes at the end of its statement, so the file is complete
    // before its path is returned. An existing file of that name is overwritten.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // A file that cannot be opened gives an empty string, not an error, so callers check the
    // result before they index or rely on it.
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    fs::path folder_;
};

TEST_F(CandidateDlls, TheExampleIsAppendedToldByNameAndValidated) {
    ASSERT_EQ(LoadCandidateFiles({ExampleDll()}), std::vector<std::string>{});
    // One file adds a row to both the Double and the Extended list; new rows go behind the shipped
    // ones, which is why back() finds the example below.
    ASSERT_EQ(DoublePrecision::Candidates.size(), DoublePrecision::ShippedCandidates.size() + 1);
    ASSERT_EQ(ExtendedPrecision::Candidates.size(), ExtendedPrecision::ShippedCandidates.size() + 1);
    const auto& row = DoublePrecision::Candidates.back();
    EXPECT_STREQ(row.ItemText, "ExampleSub");
    const std::optional<KernelExtent> extent = KernelExtentOf(row.Routine);
    ASSERT_TRUE(extent);
    // The extent has to end exactly on the routine's near return, opcode 0xC3, with no padding
    // counted in Bytes.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(extent->Entry)[extent->Bytes - 1], 0xC3);
    EXPECT_EQ(InstructionPlace(extent->Entry + 1), "ExampleSub_Double+0x1");
    PlainControlWordHost host(0);
    // Validation works on the routine set in Current(), so this comes first. The verdict is
    // checked with EXPECT, not ASSERT, so a failed one still reaches the reset to nullptr.
    DoublePrecision::Current() = row.Routine;
    const ValidationVerdict verdict = ValidateCurrentCandidate<DoublePrecision>(host);
    EXPECT_TRUE(verdict.passed) << verdict.reason;
    DoublePrecision::Current() = nullptr;
    // Its names are taken now.
    const std::vector<std::string> again = LoadCandidateFiles({ExampleDll()});
    // Both of the file's names are taken, yet the file yields a single failure, which tells of the
    // Double one.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].find("names the Double candidate \"ExampleSub\", which"), std::string::npos) << again[0];
}

TEST_F(CandidateDlls, WhatIsNoCandidateDllOfThisMachineIsRefusedSayingWhy) {
    std::string otherMachine = Read(ExampleDll());
    ASSERT_GT(otherMachine.size(), 0x40u);
    // The DOS header keeps the offset of the PE header at 0x3C, low byte first; two bytes are
    // enough for an offset below 64 KiB. Bytes 0x80 and 0x01 give 0x180. Going through unsigned
    // char keeps a byte of 0x80 or more from being sign-extended.
    const auto header = static_cast<std::size_t>(static_cast<unsigned char>(otherMachine[0x3C])) |
                        static_cast<std::size_t>(static_cast<unsigned char>(otherMachine[0x3D])) << 8;
    const bool wide = sizeof(void*) == 8;
    // The machine field follows the four-byte PE signature, low byte first, so 0x4C then 0x01
    // reads as 0x14C. A 64-bit build marks the copy as i386 and a 32-bit build as x86-64, so it is
    // foreign in both.
    otherMachine[header + 4] = static_cast<char>(wide ? 0x4C : 0x64);  // i386 0x14C, x86-64 0x8664
    otherMachine[header + 5] = static_cast<char>(wide ? 0x01 : 0x86);
    const struct {
        std::string path;
        std::string tells;
    } cases[] = {
        {Write("Sub.S", "#include <ostravine/Candidate.h>\n"),
         "is no DLL: the Windows programs load candidates "
         "built beforehand, as with "},
        {RunningProgramFile(), "is a Windows program, not a DLL"},
        {Write("other.dll", otherMachine),
         std::string("is made for ") + (wide ? "i386 (32-bit x86), and this program takes x86-64"
                                             : "x86-64 (64-bit x86), and this program takes i386")},
        {Write("short.dll", "MZ"), "is no well-formed DLL (it ends early)"},
        {(folder_ / "absent.dll").string(), "does not exist"},
        {folder_.string(), "is a folder, not a file"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> failures = LoadCandidateFiles({c.path});
        ASSERT_EQ(failures.size(), 1u) << c.path;
        // rfind from position 0 can match only at the very start, so the message has to open with
        // the quoted path; the reason may then stand anywhere in it.
        EXPECT_EQ(failures[0].rfind("Candidate file \"" + c.path + "\" ", 0), 0u) << failures[0];
        EXPECT_NE(failures[0].find(c.tells), std::string::npos) << failures[0];
    }
    EXPECT_EQ(DoublePrecision::Candidates.size(), DoublePrecision::ShippedCandidates.size());
}

// Code the loader would run by itself, as LoadLibraryEx maps the DLL: a
// TLS callback, an entry point. Each is an illegal instruction, which
// would end this test if it ran.
TEST_F(CandidateDlls, ADllWithCodeThatRunsAtLoadIsRefusedAndNothingOfItRuns) {
    const struct {
        std::string path;
        std::string tells;
    } cases[] = {
        {Beside("tls-callback-candidate.dll"),
         "has a TLS directory, whose callbacks would run when it is loaded; a candidate file may hold no code that "
         "runs by itself, and this one is not loaded"},
        {Beside("entry-point-candidate.dll"),
         "has code that runs when it is loaded; build it with -nostdlib -Wl,--entry=0"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> failures = LoadCandidateFiles({c.path});
        ASSERT_EQ(failures.size(), 1u) << c.path;
        EXPECT_EQ(failures[0], "Candidate file \"" + c.path + "\" " + c.tells);
        // GetModuleHandleW looks among the modules mapped into this process, so null shows that
        // the refused DLL was not left loaded.
        EXPECT_EQ(GetModuleHandleW(fs::path(c.path).filename().wstring().c_str()), nullptr) << c.path;
    }
    EXPECT_EQ(DoublePrecision::Candidates.size(), DoublePrecision::ShippedCandidates.size());
}

// A TAB or a line break patched into an exported name would write a line
// of its own into a result file: refused, shown with its controls spelled out.
TEST_F(CandidateDlls, ANameOfOtherThanLettersDigitsAndUnderscoreIsRefused) {
    const std::string example = Read(ExampleDll());
    // Both names have 17 characters, as ExampleSub_Double has, so patching one in moves nothing
    // else in the DLL. The second member is the name as the message spells it, with backslash
    // escapes.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"Exampl\tSub_Double", "\"Exampl\\tSub_Double\""},
        {"Examp\r\nSub_Double", "\"Examp\\r\\nSub_Double\""},
    };
    for (const auto& c : cases) {
        // The export's name and the name KERNEL_NAME_RECORD leaves.
        std::string patched = example;
        int replaced = 0;
        // The length of 18 takes in the terminating null, so a longer name that merely begins this
        // way is not matched. The replacement covers 17 characters and leaves that null in place.
        const std::string name("ExampleSub_Double\0", 18);
        for (std::size_t at = patched.find(name); at != std::string::npos; at = patched.find(name, at + 1)) {
            patched.replace(at, c.name.size(), c.name);
            ++replaced;
        }
        // Without this check, a DLL in which the name was not found would go on unpatched, and the
        // case would test the plain example.
        ASSERT_GT(replaced, 0);
        const std::string path = Write("named.dll", patched);
        const std::vector<std::string> failures = LoadCandidateFiles({path});
        ASSERT_EQ(failures.size(), 1u) << c.shown;
        EXPECT_EQ(failures[0], "Candidate file \"" + path + "\" has the routine " + c.shown +
                                   ", whose name is not letters, digits and _ alone");
    }
    EXPECT_EQ(DoublePrecision::Candidates.size(), DoublePrecision::ShippedCandidates.size());
}

}  // namespace
}  // namespace ostravine
