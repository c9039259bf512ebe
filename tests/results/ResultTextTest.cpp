// Names, header lines and lines of result files as the reader takes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "ResultFiles.h"
#include "TemporaryFolder.h"
#include "results/LineReader.h"
#include "results/ResultText.h"

namespace ostravine {
namespace {

// Feeds the readers of result files with names, header lines, processor descriptions, versions and
// raw bytes, and checks the parts they return. The parsers answer with an optional that is empty
// for text they do not recognise. The header tests run the workbench's own writer first and parse
// what it produced, so a change to the format on one side shows up here. The line reader gets one
// file with mixed line ends, read again with several buffer sizes.
TEST(ResultFileNames, GiveVersionKindTargetAndAbi) {
    const struct {
        const char* Name;
        bool Ours;
        const char* Version;
        bool Validation;
        // The ABI suffix is not part of the target: a name ending in F25_M1_i386 gives a target
        // ending in F25_M1 and sets I386.
        const char* Target;
        bool I386;
    } cases[] = {
        // clang-format off
        {"Quillomer_1.2.0_Benchmark_Blended_SSE2_AMD_F25_M1.txt", true, "1.2.0", false, "Blended_SSE2_AMD_F25_M1",
         false},
        {"Quillomer_1.2.0_Benchmark_Blended_SSE2_AMD_F25_M1_i386.txt", true, "1.2.0", false, "Blended_SSE2_AMD_F25_M1",
         true},
        {"Quillomer_1.10.3_Validation_Northwood.txt", true, "1.10.3", true, "Northwood", false},
        {"Quillomer_1.2.0_Benchmark_Blended_IA32_Centaur (VIA)_F6_M9.txt", true, "1.2.0", false,
         "Blended_IA32_Centaur (VIA)_F6_M9", false},
        {"Quillomer_1.2.0_Results_Northwood.txt", false, "", false, "", false},  // a saved report
        {"Quillomer_1.2.0_Benchmark_.txt", false, "", false, "", false},
        {"Quillomer__Benchmark_Northwood.txt", false, "", false, "", false},
        {"Quillomer_1.2.0_Benchmark_Northwood.txt.orig", false, "", false, "", false},
        {"notes.txt", false, "", false, "", false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::optional<ResultFileName> name = ParseResultFileName(c.Name);
        // Compared before the fields, because a name that was wrongly refused has none to read.
        // For names that are rightly refused the loop goes on without looking at the other
        // columns.
        ASSERT_EQ(name.has_value(), c.Ours);
        if (!name) continue;
        EXPECT_EQ(name->Version, c.Version);
        EXPECT_EQ(name->Validation, c.Validation);
        EXPECT_EQ(name->Target, c.Target);
        EXPECT_EQ(name->I386, c.I386);
    }
}

TEST(ResultHeaders, AreReadFromWhatTheWorkbenchWrites) {
    const std::string line1 =
        ResultHeaderLine1(RunKind::Benchmark, "22.12.26", "08:23:17", "ostravine-i386", "1.10.0", "R- Q- O+");
    const std::optional<RunHeader> header = ParseHeaderLine1(line1);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Program, "ostravine-i386");
    EXPECT_FALSE(header->Validation);
    EXPECT_EQ(header->Version, "1.10.0");
    // One-letter date, time, program and settings are enough: the reader does not insist on their
    // form.
    EXPECT_TRUE(ParseHeaderLine1(ResultHeaderLine1(RunKind::Validation, "d", "t", "p", "1.0.0", "s"))->Validation);
    // In turn: an empty line, the word test in place of a run kind, a line without the bracketed
    // start, and a version that is no number.
    for (const char* other : {"", "[x] Running \"p\" test version 1.0.0", "Running \"p\" benchmark version 1.0.0",
                              "[x] Running \"p\" benchmark version x"}) {
        EXPECT_FALSE(ParseHeaderLine1(other)) << other;
    }

    const std::string line2 = ResultHeaderLine2(
        "Debian GNU/Linux 12 (bookworm) (Linux.6.1.0) #1 SMP",
        "AMD EPYC (AuthenticAMD, type 0, family 019, model 01, stepping 1), 2445,4 MHz, 15 CPU cores, 1 physical CPUs",
        "AMD MMX SSE SSE2 SSE3");
    const std::optional<MachineHeader> machine = ParseHeaderLine2(line2);
    ASSERT_TRUE(machine);
    // The text is cut before the clock, so the clock and the two counts are gone while the
    // signature in parentheses stays.
    EXPECT_EQ(machine->Processor.NameAndSignature, "AMD EPYC (AuthenticAMD, type 0, family 019, model 01, stepping 1)");
    // The clock is kept as text with its comma; the flag below records that it is not in the usual
    // number format.
    EXPECT_EQ(machine->Processor.Clock, "2445,4");
    EXPECT_TRUE(machine->Processor.DecimalComma);
    EXPECT_EQ(machine->Features, "AMD MMX SSE SSE2 SSE3");
    // An empty processor text is refused, and so is a line without the part for the operating
    // system.
    EXPECT_FALSE(ParseHeaderLine2("OS: \"x\". CPU :\"\"."));
    EXPECT_FALSE(ParseHeaderLine2("CPU :\"x\"."));
}

TEST(ProcessorDescriptions, LoseTheClockAndCountsOnly) {
    const struct {
        const char* Description;
        const char* Processor;
        const char* Clock;
    } cases[] = {
        // clang-format off
        {"AuthenticAMD, type 0, family 00F, model 2B, stepping 1, 2000.0 MHz, 2 CPU cores, 1 physical CPUs",
         "AuthenticAMD, type 0, family 00F, model 2B, stepping 1", "2000.0"},
        {"Intel Pentium III [Coppermine] (GenuineIntel, type 0, family 6, model 8, stepping 3), 866,2 MHz",
         "Intel Pentium III [Coppermine] (GenuineIntel, type 0, family 6, model 8, stepping 3)", "866,2"},
        // A brand string that names a clock of its own keeps it.
        {"Intel(R) Pentium(R) 4 CPU 2800 MHz (GenuineIntel, type 0, family 00F, model 02, stepping 9), 2793.0 MHz",
         "Intel(R) Pentium(R) 4 CPU 2800 MHz (GenuineIntel, type 0, family 00F, model 02, stepping 9)", "2793.0"},
        {"Something without a clock", "Something without a clock", ""},
        // clang-format on
    };
    // The clock that is cut is the one after the signature, along with any counts behind it. A
    // text without such a clock comes back whole.
    for (const auto& c : cases) {
        const ProcessorText text = SplitProcessorDescription(c.Description);
        EXPECT_EQ(text.NameAndSignature, c.Processor);
        EXPECT_EQ(text.Clock, c.Clock);
    }
}

TEST(Versions, CompareByTheirNumbers) {
    // Compared as text, 1.10.0 would come first, because the character 1 sorts before 9; compared
    // as numbers, 9 is less than 10.
    EXPECT_TRUE(VersionBefore("1.9.2", "1.10.0"));
    EXPECT_FALSE(VersionBefore("1.10.0", "1.9.2"));
    // When the shared numbers are equal, the version with fewer of them comes first.
    EXPECT_TRUE(VersionBefore("1.2", "1.2.0"));
    // Equal versions are not before one another, which an ordering used for sorting has to
    // guarantee.
    EXPECT_FALSE(VersionBefore("1.2.0", "1.2.0"));
}

// Every buffer size cuts the lines somewhere else, a CR LF between two reads included.
TEST(LineReaderTest, SplitsEveryLineEndWhereverTheBufferEnds) {
    const std::filesystem::path folder = test::MakeTemporaryFolder("line-reader");
    const std::string path = (folder / "lines.txt").string();
    // Ten characters above the limit, so that this line has to be cut.
    const std::string longLine(LineReader::MaxLineLength + 10, 'x');
    test::WriteFile(path, "one\r\ntwo\nthree\rfour\r\n\r\n" + longLine + "\r\nlast");
    // The entry "(long)" stands for the overlong line, which the loop checks by its length and not
    // by its text.
    const std::vector<std::pair<std::string, LineEnd>> expected = {
        {"one", LineEnd::CrLf}, {"two", LineEnd::Lf},      {"three", LineEnd::Cr},  {"four", LineEnd::CrLf},
        {"", LineEnd::CrLf},    {"(long)", LineEnd::CrLf}, {"last", LineEnd::None},
    };
    for (const std::size_t bufferSize : {1u, 2u, 3u, 5u, 7u, 4096u, 1u << 20}) {
        SCOPED_TRACE(bufferSize);
        const int descriptor = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(descriptor, 0);
        LineReader reader(descriptor, bufferSize);
        TextLine line;
        std::size_t index = 0;
        while (reader.Next(line)) {
            // Guards the accesses to expected below: a line end counted twice would yield more
            // lines than the list has.
            ASSERT_LT(index, expected.size());
            EXPECT_EQ(line.Number, index + 1);
            if (expected[index].first == "(long)") {
                // The ten characters above the limit are dropped. They must not turn up as a line
                // of their own, or the number and text of the last line would be wrong.
                EXPECT_TRUE(line.Cut);
                EXPECT_EQ(line.Text.size(), LineReader::MaxLineLength);
            } else {
                EXPECT_FALSE(line.Cut);
                EXPECT_EQ(line.Text, expected[index].first);
                EXPECT_EQ(line.End, expected[index].second);
            }
            ++index;
        }
        // Catches a reader that stops too soon, which the checks inside the loop cannot see.
        EXPECT_EQ(index, expected.size());
        // Next also has to end the loop after a failed read, so the end of the file is confirmed
        // here.
        EXPECT_EQ(reader.Error(), 0);
        ::close(descriptor);
    }
    test::RemoveTemporaryFolder(folder);
}

}  // namespace
}  // namespace ostravine
