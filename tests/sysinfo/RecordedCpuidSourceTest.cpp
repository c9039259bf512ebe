// Replaying CPUID dumps in the line format of public dump collections.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "SysinfoTestSupport.h"
#include "TestSystem.h"
#include "platform/Errors.h"

namespace ostravine {
namespace {

using testing::Dump;

// Feeds dump text to RecordedCpuidSource and checks what it replays or refuses. Dump parses a
// string and FromFile a file; both read all lines before handing back a source, so an unreadable
// line throws MessageError there and not in a later Query. Query then answers by leaf and
// sub-leaf, while RequireComplete is a separate step that judges whether the recording can
// identify a processor. That split lets most tests here work with fragments of a dump. Same
// compares the four registers for them.
bool Same(const CpuidResult& a, const CpuidResult& b) {
    return a.EAX == b.EAX && a.EBX == b.EBX && a.ECX == b.ECX && a.EDX == b.EDX;
}

TEST(RecordedCpuidSourceTest, ReplaysLeavesAndSubLeavesInTheOrderOfTheirLines) {
    // Sub-leaves are counted per leaf, not by neighbouring lines: the line of leaf 80000000 stands
    // between two lines of leaf 4, yet these still become sub-leaves 0, 1 and 2.
    auto source = Dump(
        "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n"
        "CPUID 00000004: 04000121-01C0003F-0000003F-00000000 [SL 00]\n"
        "CPUID 80000000: 80000008-00000000-00000000-00000000\n"
        "CPUID 00000004: 04000122-01C0003F-0000003F-00000000 [SL 01]\n"
        "CPUID 00000004: 04004143-02C0003F-00000FFF-00000001 [SL 02]\n");
    // Counts lines read as queries, not distinct leaves: three leaves give five here.
    EXPECT_EQ(source.RecordedQueries(), 5u);
    EXPECT_TRUE(Same(source.Query(0, 0), {0x0000000D, 0x756E6547, 0x6C65746E, 0x49656E69}));
    EXPECT_TRUE(Same(source.Query(4, 0), {0x04000121, 0x01C0003F, 0x0000003F, 0}));
    EXPECT_TRUE(Same(source.Query(4, 1), {0x04000122, 0x01C0003F, 0x0000003F, 0}));
    EXPECT_TRUE(Same(source.Query(4, 2), {0x04004143, 0x02C0003F, 0x00000FFF, 1}));
    EXPECT_TRUE(Same(source.Query(0x80000000, 0), {0x80000008, 0, 0, 0}));
}

TEST(RecordedCpuidSourceTest, WhatIsNotRecordedReadsAsZeros) {
    auto source = Dump("CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF\n");
    // Checked first, so that the zeros below cannot come from a dump that was not read at all.
    EXPECT_TRUE(Same(source.Query(1, 0), {0x00000F27, 0x00010809, 0x00004400, 0xBFEBFBFF}));
    EXPECT_TRUE(Same(source.Query(1, 1), {}));           // a sub-leaf beyond the lines
    EXPECT_TRUE(Same(source.Query(2, 0), {}));           // an absent leaf
    EXPECT_TRUE(Same(source.Query(0x6C65746E, 0), {}));  // any number at all
}

TEST(RecordedCpuidSourceTest, ProseIsIgnoredAndEveryLineEndIsALineEnd) {
    // The second line holds the word CPUID but does not begin with it, so it stays prose. Its \r
    // and the \n of the next literal join into one line end.
    auto source = Dump(
        "CPU#0 dump, taken with some tool\r\n"
        "Dump of the first core, CPUID below\r"
        "\n"
        "  CPUID 00000002: 665b5001-00000000-00000000-007b7040\r\n"  // indented, lower case
        "Queries follow\r"
        "CPUID 00000003: 00000001-00000002-00000003-00000004\r"  // old Mac line ends
        "CPUID 00000004: 00000005-00000006-00000007-00000008");  // no line end at all
    // If a lone \r did not end a line, leaf 3 would vanish into the prose line before it and the
    // count would fall short.
    EXPECT_EQ(source.RecordedQueries(), 3u);
    EXPECT_TRUE(Same(source.Query(2, 0), {0x665B5001, 0, 0, 0x007B7040}));
    EXPECT_TRUE(Same(source.Query(3, 0), {1, 2, 3, 4}));
    EXPECT_TRUE(Same(source.Query(4, 0), {5, 6, 7, 8}));
}

TEST(RecordedCpuidSourceTest, ReadsTheOtherLayoutsOfThePublicCollections) {
    // All eight spellings carry the same leaf and registers, so one pair of expectations serves
    // them all.
    for (const char* line : {
             "CPUID 00000001:\t00000F27-00010809-00004400-BFEBFBFF",    // a tab after the leaf
             "CPUID 00000001:    00000F27-00010809-00004400-BFEBFBFF",  // blanks after it
             "CPUID 00000001\t00000F27-00010809-00004400-BFEBFBFF",     // no colon
             "CPUID 00000001: 00000F27 00010809 00004400 BFEBFBFF",     // registers by blanks
             "CPUID 00000001:\t00000F27\t00010809\t00004400\tBFEBFBFF [SL 00]",
             "cpuid 00000001: 00000f27 - 00010809 - 00004400 - bfebfbff",
             "CPUID 00000001:00000F27-00010809-00004400-BFEBFBFF \t",  // no blank; blanks after
             "\tCPUID\t00000001 00000F27-00010809-00004400-BFEBFBFF  [SL 00]  ",
         }) {
        auto source = Dump(std::string(line) + "\n");
        EXPECT_EQ(source.RecordedQueries(), 1u) << line;
        EXPECT_TRUE(Same(source.Query(1, 0), {0x00000F27, 0x00010809, 0x00004400, 0xBFEBFBFF})) << line;
    }
}

TEST(RecordedCpuidSourceTest, ALineMeantAsAQueryThatCannotBeReadNamesItsNumber) {
    // The common tail of the message, beginning with a blank because it follows the closing quote
    // of the quoted line.
    const std::string form = " is no CPUID line of the form \"CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF\"";
    for (const char* line : {
             "CPUID 00000001: 00000F27-00010809-00004400",             // three registers
             "CPUID 00000001: 0000F27-00010809-00004400-BFEBFBFF",     // seven digits
             "CPUID 00000001: 000000F27-00010809-00004400-BFEBFBFF",   // nine digits
             "CPUID 00000001: 00000F27-0001080G-00004400-BFEBFBFF",    // not hexadecimal
             "CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF-0",  // a fifth field
             "CPUID 00000001 :00000F27-00010809-00004400-BFEBFBFF",
             "CPUID 1: 00000F27-00010809-00004400-BFEBFBFF",  // a short leaf
             "CPUID 00000001:",
             "CPUID 80G00000: 00000F27-00010809-00004400-BFEBFBFF",  // not hexadecimal in the leaf
             "CPUID00000001: 00000F27-00010809-00004400-BFEBFBFF",   // no blank after the word
             "CPUID dump of the first core",                         // prose that begins as a query
             "CPUIDs follow",
             "CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF CPUID 00000002:",  // two queries
             "CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF a note",  // only the sub-leaf note may follow
             "CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF [SL 0]",
             "CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF [sl 00]",
             "CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF [SL 00] and more",
             "CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF[SL 00]",
             "CPUID 00000001: 00000F27--00010809-00004400-BFEBFBFF",
         }) {
        try {
            Dump("CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\r\n" + std::string(line) + "\r\n");
            // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the
            // remaining lines are still tried.
            ADD_FAILURE() << "read: " << line;
        } catch (const MessageError& error) {
            EXPECT_EQ(std::string(error.what()), "The CPUID dump line 2: \"" + std::string(line) + "\"" + form);
        }
    }
    // In a file the message names it; a long line is cut.
    const std::string path = ::testing::TempDir() + "unreadable." + std::to_string(::getpid()) + ".txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before FromFile opens it.
    std::ofstream(path) << "CPUID 00000000: " << std::string(100, '1') << "\n";
    try {
        RecordedCpuidSource::FromFile(path);
        ADD_FAILURE() << "read";
    } catch (const MessageError& error) {
        // The written line has 16 + 100 = 116 characters; the message keeps the first 80, which
        // are the 16 of the leaf part and 64 digits, and adds three dots.
        EXPECT_EQ(std::string(error.what()),
                  "\"" + path + "\" line 1: \"CPUID 00000000: " + std::string(64, '1') + "...\"" + form);
    }
    // Runs whether or not the message matched, since the failures above do not return from the
    // test.
    std::remove(path.c_str());
}

TEST(RecordedCpuidSourceTest, ASubLeafNoteMustNameTheSubLeafOfItsLine) {
    const std::string leaf4 = "CPUID 00000004: 04000121-01C0003F-0000003F-00000000";
    // A note is optional, but a line without one still takes its place: the middle line is
    // sub-leaf 1, so the third is rightly noted as 02.
    EXPECT_EQ(Dump(leaf4 + " [SL 00]\n" + leaf4 + "\n" + leaf4 + " [SL 02]\n").RecordedQueries(), 3u);
    try {
        // Two counts differ here: prose counts towards the line number, making the last line
        // number 3, but it is only the second line of leaf 4 and so gives sub-leaf 1.
        Dump("Prose\n" + leaf4 + " [SL 00]\n" + leaf4 + " [SL 02]\n");
        ADD_FAILURE() << "read";
    } catch (const MessageError& error) {
        EXPECT_EQ(std::string(error.what()), "The CPUID dump line 3: \"" + leaf4 +
                                                 " [SL 02]\" notes sub-leaf 2, but it is line 2 of leaf 00000004, "
                                                 "which gives sub-leaf 1");
    }
}

TEST(RecordedCpuidSourceTest, AFileThatCannotBeReadIsAnError) {
    // The leading colons are needed, because plain testing inside this namespace means
    // ostravine::testing.
    const std::string folder = ::testing::TempDir();
    // Three different failures: a path that does not exist, a folder in place of a file, and a
    // device that never ends, where reading has to stop at 16777216 bytes (16 MiB).
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        // clang-format off
        {"/nonexistent/dump.txt", "Cannot read the CPUID dump \"/nonexistent/dump.txt\": No such file or directory"},
        {folder, "Cannot read \"" + folder + "\": Is a directory"},
        {"/dev/zero", "Cannot read \"/dev/zero\": " + test::EndlessDeviceReason("More than 16777216 bytes")},
        // clang-format on
    };
    for (const auto& c : cases) {
        try {
            RecordedCpuidSource::FromFile(c.path);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const MessageError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(RecordedCpuidSourceTest, ARecordingThatCannotIdentifyAProcessorNamesTheLeaf) {
    // EAX of leaf 0 is the highest leaf claimed, here 3, so leaves 1 to 3 must each have a line.
    const std::string leaf0 = "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n";
    const std::string leaf1 = "CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF\n";
    const std::string leaf2 = "CPUID 00000002: 665B5001-00000000-00000000-007B7040\n";
    // All zeros, yet it counts as recorded. Query answers the same for an absent leaf, so only
    // RequireComplete can tell the two apart.
    const std::string leaf3 = "CPUID 00000003: 00000000-00000000-00000000-00000000\n";
    // Most cases drop one line or change one claim of the complete set. For example, 80000002 in
    // leaf 80000000 demands lines for 80000001 and 80000002, and the missing second one is named.
    const struct {
        std::string dump;
        std::string message;  // empty: complete
    } cases[] = {
        // clang-format off
        {leaf0 + leaf1 + leaf2 + leaf3, ""},
        {leaf1 + leaf2 + leaf3, "The CPUID dump has no line for leaf 00000000"},
        {"CPUID 00000000: 00000000-756E6547-6C65746E-49656E69\n" + leaf1,
         "The CPUID dump: leaf 00000000 claims no leaf 00000001, which identifies the processor"},
        {leaf0 + leaf2 + leaf3,
         "The CPUID dump has no line for leaf 00000001, which leaf 00000000 claims (highest leaf 00000003)"},
        {leaf0 + leaf1 + leaf3,
         "The CPUID dump has no line for leaf 00000002, which leaf 00000000 claims (highest leaf 00000003)"},
        {leaf0 + leaf1 + leaf2 + leaf3 + "CPUID 80000000: 80000002-00000000-00000000-00000000\n" +
             "CPUID 80000001: 00000000-00000000-00000000-00000000\n",
         "The CPUID dump has no line for leaf 80000002, which leaf 80000000 claims (highest leaf 80000002)"},
        // An answer below the extended range means there are none.
        {leaf0 + leaf1 + leaf2 + leaf3 + "CPUID 80000000: 00000003-00000000-00000000-00000000\n", ""},
        // A claim past its end is refused, however many leaves are there.
        {leaf0 + leaf1 + leaf2 + leaf3 + "CPUID 80000000: 80010000-00000000-00000000-00000000\n",
         "The CPUID dump: leaf 80000000 claims leaves up to 80010000, beyond the extended range, which ends at "
         "8000FFFF"},
        {leaf0 + leaf1 + leaf2 + leaf3 + "CPUID 80000000: FFFFFFFF-00000000-00000000-00000000\n",
         "The CPUID dump: leaf 80000000 claims leaves up to FFFFFFFF, beyond the extended range, which ends at "
         "8000FFFF"},
        {leaf0 + leaf1 + leaf2 + leaf3 + "CPUID 80000000: 80000000-00000000-00000000-00000000\n", ""},
        // clang-format on
    };
    for (const auto& c : cases) {
        // Parsed outside the try block, so an error in reading the lines fails the test and is not
        // compared with the expected completeness message.
        const auto source = Dump(c.dump);
        try {
            source.RequireComplete();
            // Reached only when RequireComplete accepted the dump, so a case that expects a
            // message fails here.
            EXPECT_EQ(c.message, "") << c.dump;
        } catch (const MessageError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.dump;
        }
    }
}

TEST(RecordedCpuidSourceTest, EveryFixtureIsADump) {
    for (const char* name :
         {"intel_yonah_family6_model14.txt", "intel_northwood_pentium4.txt", "amd_athlon64x2_family15.txt",
          "amd_epyc_family25_15cores.txt", "centaur_via_samuel2.txt", "unknown_vendor.txt"}) {
        // More than one query shows that reading went past a first leaf; a malformed query line
        // would already have thrown in Fixture.
        EXPECT_GT(testing::Fixture(name).RecordedQueries(), 1u) << name;
    }
}

}  // namespace
}  // namespace ostravine
