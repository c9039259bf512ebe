// Replaying CPUID dumps in the line format of public dump collections.
#include <gtest/gtest.h>

#include "SysinfoTestSupport.h"
#include "platform/Errors.h"

namespace ostravine {
namespace {

using testing::Dump;

bool Same(const CpuidResult& a, const CpuidResult& b) {
    return a.EAX == b.EAX && a.EBX == b.EBX && a.ECX == b.ECX && a.EDX == b.EDX;
}

TEST(RecordedCpuidSourceTest, ReplaysLeavesAndSubLeavesInTheOrderOfTheirLines) {
    auto source = Dump(
        "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n"
        "CPUID 00000004: 04000121-01C0003F-0000003F-00000000 [SL 00]\n"
        "CPUID 80000000: 80000008-00000000-00000000-00000000\n"
        "CPUID 00000004: 04000122-01C0003F-0000003F-00000000 [SL 01]\n"
        "CPUID 00000004: 04004143-02C0003F-00000FFF-00000001 [SL 02]\n");
    EXPECT_EQ(source.RecordedQueries(), 5u);
    EXPECT_TRUE(Same(source.Query(0, 0), {0x0000000D, 0x756E6547, 0x6C65746E, 0x49656E69}));
    EXPECT_TRUE(Same(source.Query(4, 0), {0x04000121, 0x01C0003F, 0x0000003F, 0}));
    EXPECT_TRUE(Same(source.Query(4, 1), {0x04000122, 0x01C0003F, 0x0000003F, 0}));
    EXPECT_TRUE(Same(source.Query(4, 2), {0x04004143, 0x02C0003F, 0x00000FFF, 1}));
    EXPECT_TRUE(Same(source.Query(0x80000000, 0), {0x80000008, 0, 0, 0}));
}

TEST(RecordedCpuidSourceTest, WhatIsNotRecordedReadsAsZeros) {
    auto source = Dump("CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF\n");
    EXPECT_TRUE(Same(source.Query(1, 0), {0x00000F27, 0x00010809, 0x00004400, 0xBFEBFBFF}));
    EXPECT_TRUE(Same(source.Query(1, 1), {}));           // a sub-leaf beyond the lines
    EXPECT_TRUE(Same(source.Query(2, 0), {}));           // an absent leaf
    EXPECT_TRUE(Same(source.Query(0x6C65746E, 0), {}));  // any number at all
}

TEST(RecordedCpuidSourceTest, IgnoresEverythingButWellFormedCpuidLines) {
    auto source = Dump(
        "CPU#0 dump, taken with some tool\r\n"
        "\n"
        "  CPUID 00000002: 665b5001-00000000-00000000-007b7040\r\n"   // indented, lower case, CRLF
        "CPUID 00000003: 00000000-00000000-00000000\n"                // three registers
        "CPUID 00000005: 0000004-00000000-00000000-00000000\n"        // seven digits
        "CPUID 00000006: 000000040-00000000-00000000-00000000\n"      // nine digits
        "CPUID 00000007: 00000000-0000000G-00000000-00000000\n"       // not hexadecimal
        "cpuid 00000008: 00000001-00000002-00000003-00000004\n"       // not the keyword
        "CPUID 00000009 00000001-00000002-00000003-00000004\n");      // no colon
    EXPECT_EQ(source.RecordedQueries(), 1u);
    EXPECT_TRUE(Same(source.Query(2, 0), {0x665B5001, 0, 0, 0x007B7040}));
    for (std::uint32_t leaf = 3; leaf <= 9; ++leaf) {
        EXPECT_TRUE(Same(source.Query(leaf, 0), {})) << "leaf " << leaf;
    }
}

TEST(RecordedCpuidSourceTest, AFileThatCannotBeReadIsAnError) {
    try {
        RecordedCpuidSource::FromFile("/nonexistent/dump.txt");
        FAIL() << "no error";
    } catch (const MessageError& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/dump.txt"), std::string::npos) << error.what();
    }
}

TEST(RecordedCpuidSourceTest, EveryFixtureIsADump) {
    for (const char* name : {"intel_yonah_family6_model14.txt", "intel_northwood_pentium4.txt",
                             "amd_athlon64x2_family15.txt", "amd_epyc_family25_15cores.txt",
                             "centaur_via_samuel2.txt", "unknown_vendor.txt"}) {
        EXPECT_GT(testing::Fixture(name).RecordedQueries(), 1u) << name;
    }
}

}  // namespace
}  // namespace ostravine
