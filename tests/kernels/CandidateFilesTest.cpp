// Candidates from files: each bad file refused with its message and nothing
// changed; the test-only wrong kernels, given as a file, judged exactly as
// compiled in; the example candidate validated, benchmarked and its body
// found by its extent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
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

constexpr bool I386 = sizeof(void*) == 4;

class CandidateFiles : public X87Fixture {
protected:
    void SetUp() override {
        X87Fixture::SetUp();
        folder_ = test::MakeTemporaryFolder("candidate-files");
        SSEAvailable = MxcsrAvailable();
    }
    void TearDown() override {
        RemoveLoadedCandidates();
        ForEachPrecision([]<class P>(std::type_identity<P>) { P::Current() = nullptr; });
        SSEAvailable = false;
        test::RemoveTemporaryFolder(folder_);
        X87Fixture::TearDown();
    }

    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A shared object built here with the system's driver, as a kernel
    // author would build one beforehand.
    std::string Build(const std::string& name, const std::string& source, const std::vector<std::string>& flags) {
        const std::string in = Write(name + ".S", source);
        const std::string out = (folder_ / name).string();
        std::vector<std::string> arguments = flags;
        arguments.insert(arguments.end(), {"-I", OSTRAVINE_PUBLIC_HEADERS, "-x", "assembler-with-cpp", in, "-o", out});
        const ProgramOutcome built = RunProgram("/usr/bin/gcc", arguments, {"PATH=/usr/bin:/bin"});
        EXPECT_TRUE(built.Exited && built.ExitCode == 0) << built.Output;
        return out;
    }

    static std::vector<std::size_t> Sizes() {
        std::vector<std::size_t> sizes;
        ForEachPrecision([&sizes]<class P>(std::type_identity<P>) { sizes.push_back(P::Candidates.size()); });
        return sizes;
    }

    std::filesystem::path folder_;
};

const std::string Header = "#include <ostravine/Candidate.h>\n    .intel_syntax noprefix\n";

std::string Routine(const std::string& name,
                    const std::string& body = "fld QWORD PTR [ARG_X]\nfstp QWORD PTR [ARG_Z]\n") {
    return "KERNEL_ENTRY(" + name + ")\n" + body + "ret\nKERNEL_END(" + name + ")\n";
}

const std::string CorrectDouble =
    "fld QWORD PTR [ARG_X]\nfsub QWORD PTR [ARG_Y]\nfstp QWORD PTR [ARG_Z]\n"
    "fld QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]\nfsub QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]\n"
    "fstp QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]\n";

// Every kind of bad file, with the pieces its message must hold. A file
// that fails adds nothing, and the next file still loads.
TEST_F(CandidateFiles, EachBadFileIsRefusedWithItsReasonAndChangesNothing) {
    const std::string good = Write("good.S", Header + Routine("Good_Double", CorrectDouble));
    const std::string first = Write("first.S", Header + Routine("Twice_Double", CorrectDouble));
    ASSERT_TRUE(LoadCandidateFiles({first}).empty());
    const std::vector<std::size_t> before = Sizes();

    // What the driver needs to build for the other ABI, and for our own.
    const std::vector<std::string> otherAbi = I386 ? std::vector<std::string>{} : std::vector<std::string>{"-m32"};
    const std::vector<std::string> ownAbi = I386 ? std::vector<std::string>{"-m32"} : std::vector<std::string>{};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::string> sharedFlags = with(ownAbi, {"-shared", "-nostdlib", "-Wl,--eh-frame-hdr"});
    const struct {
        const char* what;
        std::string file;
        std::vector<std::string> tells;
        CandidateToolchain toolchain;
    } cases[] = {
        // clang-format off
        {"missing", (folder_ / "missing.S").string(), {"does not exist"}, {}},
        {"a folder", folder_.string(), {"is a folder"}, {}},
        {"no name", "", {"names no file"}, {}},
        {"does not assemble", Write("bad.S", Header + "KERNEL_ENTRY(Bad_Double)\n  fsubx st, QWORD PTR [ARG_Y]\n"),
         {"does not assemble", "bad.S:4: Error"}, {}},
        {"preprocessor error", Write("include.S", "#include <no/such/header.h>\n"),
         {"does not assemble", "include.S:1:", "no/such/header.h"}, {}},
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
        ASSERT_EQ(failures.size(), 1u) << c.what;
        EXPECT_EQ(failures[0].rfind("Candidate file \"" + c.file + "\" ", 0), 0u) << c.what << ": " << failures[0];
        for (const std::string& piece : c.tells) {
            EXPECT_NE(failures[0].find(piece), std::string::npos) << c.what << ": " << failures[0];
        }
        EXPECT_EQ(Sizes(), before) << c.what;
    }
    // One message per failed file; the good one among them loads.
    const std::vector<std::string> failures = LoadCandidateFiles({cases[0].file, good, cases[3].file});
    EXPECT_EQ(failures.size(), 2u);
    EXPECT_EQ(DoublePrecision::Candidates.size(), before[1] + 1);
    EXPECT_STREQ(DoublePrecision::Candidates.back().ItemText, "Good");
}

TEST_F(CandidateFiles, AFileThatCannotBeReadIsRefused) {
    const std::string path = Write("secret.S", Header + Routine("Secret_Double", CorrectDouble));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    // Root reads every file: the check runs as an ordinary account.
    const std::string message = RunInChild([&path] {
        if (!DropPrivilege()) return std::string("no privilege drop");
        const std::vector<std::string> failures = LoadCandidateFiles({path});
        return failures.size() == 1 ? failures[0] : std::string("not refused");
    });
    EXPECT_EQ(message, "Candidate file \"" + path + "\" cannot be read: Permission denied");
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
    for (const char* correct : {"TestTopMovedEmpty", "TestClobbersScratch", "TestOwnConstant", "TestLocalHelper"}) {
        if (stem == correct) return true;
    }
    return false;
}

template <class P>
typename P::Function Compiled(const std::string& stem);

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
    for (const auto& entry : P::Candidates) {
        if (itemText == entry.ItemText) return entry.Routine;
    }
    return nullptr;
}

template <class P>
ValidationVerdict Validate(typename P::Function routine) {
    PlainControlWordHost host(0);
    P::Current() = routine;
    return ValidateCurrentCandidate<P>(host);
}

// Addresses differ between the two copies of a kernel, and between the
// guarded pages of two validations; all else must be the same.
std::string WithoutAddresses(const std::string& reason) {
    return std::regex_replace(reason, std::regex("address [0-9A-Fa-f]+"), "address <address>");
}

template <class P>
void ExpectTheSameVerdictsAsCompiledIn(const std::vector<std::string>& stems) {
    for (const std::string& stem : stems) {
        const typename P::Function compiled = Compiled<P>(stem);
        const typename P::Function loaded = Loaded<P>(stem);
        ASSERT_NE(compiled, nullptr) << stem;
        ASSERT_NE(loaded, nullptr) << stem;
        ASSERT_NE(compiled, loaded) << stem;
        const ValidationVerdict fromFile = Validate<P>(loaded);
        const ValidationVerdict builtIn = Validate<P>(compiled);
        EXPECT_EQ(fromFile.passed, builtIn.passed) << P::Word << " " << stem;
        EXPECT_EQ(WithoutAddresses(fromFile.reason), WithoutAddresses(builtIn.reason)) << P::Word << " " << stem;
        EXPECT_EQ(fromFile.passed, CorrectStem(stem)) << P::Word << " " << stem << ": " << fromFile.reason;
    }
}

class WrongCandidatesFromAFile : public CandidateFiles {
protected:
    void SetUp() override {
        CandidateFiles::SetUp();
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
        EXPECT_FALSE(fromFile.passed) << stem;
        EXPECT_EQ(WithoutAddresses(fromFile.reason), WithoutAddresses(builtIn.reason)) << stem;
    }
}

// An Extended candidate that gets past the sweep costs seconds, twice
// here; the tests after it run the same code for every precision, and
// Double and Single take every row through them above.
TEST_F(WrongCandidatesFromAFile, ExtendedGetsTheVerdictsAndReasonsOfTheCompiledIn) {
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
            ASSERT_TRUE(loaded && compiled) << P::Word << " " << stem;
            EXPECT_EQ(loaded->Entry, reinterpret_cast<std::uintptr_t>(Loaded<P>(stem)));
            EXPECT_EQ(loaded->Bytes, compiled->Bytes) << P::Word << " " << stem;
        }
    });
}

class NoDisplay final : public SpreadDisplay {
public:
    void SetText(SpreadEdit, const std::string&) override {}
    void SetMaxSpreadColour(SpreadColour) override {}
    void Repaint() override {}
};

// The example beside the header, as the README walks through it.
TEST_F(CandidateFiles, TheExampleIsAppendedValidatedAndBenchmarked) {
    ASSERT_EQ(LoadCandidateFiles({OSTRAVINE_EXAMPLE_CANDIDATE}), std::vector<std::string>{});
    ASSERT_EQ(DoublePrecision::Candidates.size(), DoublePrecision::ShippedCandidates.size() + 1);
    ASSERT_EQ(ExtendedPrecision::Candidates.size(), ExtendedPrecision::ShippedCandidates.size() + 1);
    ASSERT_EQ(SinglePrecision::Candidates.size(), SinglePrecision::ShippedCandidates.size());
    const auto& row = DoublePrecision::Candidates.back();
    EXPECT_STREQ(row.ItemText, "ExampleSub");
    // From its entry to its final RET, which the benchmark's copy needs.
    const std::optional<KernelExtent> extent = KernelExtentOf(row.Routine);
    ASSERT_TRUE(extent);
    EXPECT_EQ(extent->Entry, reinterpret_cast<std::uintptr_t>(row.Routine));
    ASSERT_GT(extent->Bytes, 6u);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(extent->Entry)[extent->Bytes - 1], 0xC3);

    const ValidationVerdict verdict = Validate<DoublePrecision>(row.Routine);
    EXPECT_TRUE(verdict.passed) << verdict.reason;

    CreateBenchmarkDataSets();
    VectorReportLines report;
    NoDisplay display;
    ScriptedCounter counter(100, ScriptedCounter::Durations({1, 1, 1, 2, 2, 2}));
    BenchmarkCurrentCandidate<DoublePrecision>(
        row.ItemText, report, display, [](const std::string&) {}, counter);
    const std::string expected =
        BenchmarkResultLine::Of<DoublePrecision>("ExampleSub", AddressDigit(row.Routine), BenchmarkTimes{3, 6}).Text();
    EXPECT_EQ(report.Lines(), std::vector<std::string>{expected});
}

}  // namespace
}  // namespace ostravine
