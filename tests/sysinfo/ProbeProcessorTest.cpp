// The CPUID probe over recorded processors, and on the processor at hand.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>

#include "SysinfoTestSupport.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

using testing::Dump;
using testing::Fixture;

// Builds the expected mask through AddFeature, so the tables name features and do not repeat bit
// positions.
std::uint16_t Features(std::initializer_list<ProcessorFeature> members) {
    TProcessorFacts facts;
    for (const ProcessorFeature member : members) AddFeature(facts, member);
    return facts.Features;
}

std::string Describe(const TProcessorFacts& f) {
    std::ostringstream text;
    // The int conversions make byte-sized fields print as numbers; streamed directly, a byte would
    // appear as a character.
    text << "vendor " << int{f.VendorIndex} << ", signature " << std::hex << f.ProcessorSignature << std::dec
         << ", family " << int{f.Family} << ", model " << int{f.Model} << ", base model " << int{f.BaseModel}
         << ", caches " << f.L1CodeCacheKB << "/" << f.L1DataCacheKB << "/" << f.L2CacheKB << "/" << f.L3CacheKB
         << ", features " << std::hex << f.Features;
    return text.str();
}

TProcessorFacts Probe(CpuidSource& source) { return ProbeProcessor(source, RecordedProbeEnvironment()); }

TProcessorFacts Probe(const std::string& lines) {
    // Probe takes its source by non-const reference, so the dump needs a named variable. The call
    // below then picks the overload for sources, not this one again.
    auto source = Dump(lines);
    return Probe(source);
}

struct FixtureCase {
    const char* fixture;
    // The initialisers run: vendor index, signature, family, model, base model, first-level code,
    // first-level data, second and third level in KB, and the feature mask.
    TProcessorFacts facts;
    TProcessorTarget target;
    const char* featureList;
    const char* fileNameBase;
};

// The family and model follow from the signature. 0x20F32 has base family 15, extended family 0,
// extended model 2 and base model 3, so family 15 and model 2 * 16 + 3 = 35. 0xA00F11 has extended
// family 10, so family 15 + 10 = 25 and model 1.
const FixtureCase FixtureCases[] = {
    // clang-format off
    {"intel_yonah_family6_model14.txt",
     {4, 0x6E8, 6, 14, 14, 32, 32, 2048, 0,
      Features({FeatFPU, FeatTSC, FeatCX8, FeatSEP, FeatCMOV, FeatMMX, FeatFXSR, FeatSSE, FeatSSE2, FeatSSE3,
                FeatMONITOR})},
     TargetYonah, "Intel MMX SSE SSE2 SSE3", "Yonah"},
    // Trace cache 0x70 and a 0x40 before any second level; no leaf 0x80000006.
    {"intel_northwood_pentium4.txt",
     {4, 0xF27, 15, 2, 2, 12, 8, 512, 0,
      Features({FeatFPU, FeatTSC, FeatCX8, FeatSEP, FeatCMOV, FeatMMX, FeatFXSR, FeatSSE, FeatSSE2})},
     TargetNorthwood, "Intel MMX SSE SSE2", "Northwood"},
    {"amd_athlon64x2_family15.txt",
     {1, 0x20F32, 15, 35, 3, 64, 64, 1024, 0,
      Features({FeatFPU, FeatTSC, FeatCX8, FeatSEP, FeatCMOV, FeatMMX, FeatFXSR, FeatSSE, FeatSSE2, FeatSSE3, FeatX64,
                FeatMMXExt, Feat3DNowExt, Feat3DNow})},
     TargetAMD64X2, "AMD MMX SSE SSE2 SSE3", "AMD_64X2"},
    // Leaf 0x80000006 EDX reports a third level; only leaf 2 may set it.
    {"amd_epyc_family25_15cores.txt",
     {1, 0xA00F11, 25, 1, 1, 32, 32, 512, 0,
      Features({FeatFPU, FeatTSC, FeatCX8, FeatSEP, FeatCMOV, FeatMMX, FeatFXSR, FeatSSE, FeatSSE2, FeatSSE3, FeatCX16,
                FeatX64, FeatMMXExt})},
     TargetBlendedSSE2, "AMD MMX SSE SSE2 SSE3", "Blended_SSE2_AMD_F25_M1"},
    {"centaur_via_samuel2.txt",
     {2, 0x673, 6, 7, 7, 64, 64, 64, 0, Features({FeatFPU, FeatTSC, FeatMMX, Feat3DNow})},
     TargetRTLReplacement, "Centaur (VIA) MMX", "RTLReplacement_Centaur (VIA)_F6_M7"},
    {"unknown_vendor.txt",
     {0, 0x522, 5, 2, 2, 0, 0, 0, 0, Features({FeatFPU, FeatTSC, FeatCX8, FeatCMOV})},
     TargetBlendedIA32, "Unknown", "Blended_IA32_Unknown_F5_M2"},
    // clang-format on
};

TEST(ProbeProcessorTest, RecordedProcessorsGiveTheirFactsTargetFeatureListAndFileNameBase) {
    for (const FixtureCase& c : FixtureCases) {
        SCOPED_TRACE(c.fixture);
        auto source = Fixture(c.fixture);
        const TProcessorFacts facts = Probe(source);
        // The whole record is compared at once, so one differing field fails the case; the two
        // descriptions then show which field it was.
        EXPECT_EQ(facts, c.facts) << Describe(facts) << "\nexpected " << Describe(c.facts);
        // The target comes from the probed facts, not the expected ones, so this checks the chain
        // from recording to file name as the program would run it.
        const TProcessorTarget target = ClassifyProcessorTarget(facts);
        EXPECT_EQ(int{target}, int{c.target});
        EXPECT_EQ(FeatureList(facts), c.featureList);
        EXPECT_EQ(ResultFileNameBase(facts, target), c.fileNameBase);
    }
}

TEST(ProbeProcessorTest, FamilyAndModelAddTheExtendedFieldsOnlyForBaseFamily15) {
    struct Case {
        std::uint32_t signature;
        int family, model, baseModel;
    } const cases[] = {
        // clang-format off
        {0x00000F20, 15, 2, 2},
        {0x00020F30, 15, 35, 3},
        {0x00A20F10, 25, 33, 1},  // extended family 10, extended model 2
        {0x000906E0, 6, 14, 14},  // extended model 9 is not added for family 6
        {0x00100F40, 16, 4, 4},
        {0x00F00F00, 30, 0, 0},
        {0x0FFF0FF0, 14, 255, 15},  // 15 + 255 is cut to the record's 8 bits; the description shows 10E
        // clang-format on
    };
    for (const Case& c : cases) {
        // The text takes 52 characters and the closing zero, which fits the 80 bytes.
        char line[80];
        std::snprintf(line, sizeof line, "CPUID 00000001: %08X-00000000-00000000-00000000\n", c.signature);
        // EAX of leaf 0 is the highest standard leaf. It must be at least 1 here, or the signature
        // in leaf 1 would not be read.
        const TProcessorFacts facts =
            Probe("CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n" + std::string(line));
        EXPECT_EQ(facts.ProcessorSignature, c.signature);
        EXPECT_EQ(int{facts.Family}, c.family) << std::hex << c.signature;
        // For 0x00A20F10 the model is 2 * 16 + 1 = 33. For 0x000906E0 the base family is 6, so the
        // 9 is ignored and the model stays 14.
        EXPECT_EQ(int{facts.Model}, c.model) << std::hex << c.signature;
        // The base model is bits 4 to 7 of the signature alone, whatever the family: 0x00020F30
        // gives 3 although its model is 35.
        EXPECT_EQ(int{facts.BaseModel}, c.baseModel) << std::hex << c.signature;
    }
}

TEST(ProbeProcessorTest, VendorIsAnExactMatchOfTheTwelveCharacters) {
    struct Case {
        const char* leaf0;  // EBX-ECX-EDX as a dump line has them
        int vendorIndex;
    } const cases[] = {
        // clang-format off
        {"68747541-444D4163-69746E65", 1},   // AuthenticAMD
        {"746E6543-736C7561-48727561", 2},   // CentaurHauls
        {"69727943-64616574-736E4978", 3},   // CyrixInstead
        {"756E6547-6C65746E-49656E69", 4},   // GenuineIntel
        {"756E6547-3638784D-54656E69", 5},   // GenuineTMx86
        {"4778654E-6E657669-72446E65", 6},   // NexGenDriven
        {"65736952-65736952-65736952", 7},   // RiseRiseRise
        {"20434D55-20434D55-20434D55", 8},   // "UMC UMC UMC "
        {"646F6547-43534E20-79622065", 9},   // Geode by NSC
        {"20536953-20536953-20536953", 10},  // "SiS SiS SiS "
        {"756E6567-6C65746E-49656E69", 0},   // genuineIntel: case matters
        {"00434D55-20434D55-20434D55", 0},   // a zero where a blank belongs
        {"00000000-00000000-00000000", 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        // Each register holds four characters, lowest byte first, and the name runs EBX, EDX, ECX
        // while a dump line has EBX, ECX, EDX. So 756E6547-6C65746E-49656E69 holds "Genu", "ntel",
        // "ineI" and reads GenuineIntel. EAX is 0, so no further standard leaf is offered.
        const TProcessorFacts facts = Probe(std::string("CPUID 00000000: 00000000-") + c.leaf0 + "\n");
        EXPECT_EQ(int{facts.VendorIndex}, c.vendorIndex) << c.leaf0;
    }
}

TEST(ProbeProcessorTest, SepIsWithdrawnOnlyForEarlyIntelSignatures) {
    struct Case {
        const char* vendor;
        const char* signature;
        bool sep;
    } const cases[] = {
        // clang-format off
        {"756E6547-6C65746E-49656E69", "00000632", false},  // Intel 6/3/2
        {"756E6547-6C65746E-49656E69", "00000633", true},
        {"756E6547-6C65746E-49656E69", "0000C632", false},  // the type bits do not count
        {"68747541-444D4163-69746E65", "00000632", true},   // another vendor keeps it
        // clang-format on
    };
    for (const Case& c : cases) {
        // EDX 00000800 sets bit 11, the SEP bit, in each case, so the vendor and the signature
        // alone decide whether the feature survives.
        const TProcessorFacts facts = Probe(std::string("CPUID 00000000: 00000001-") + c.vendor +
                                            "\nCPUID 00000001: " + c.signature + "-00000000-00000000-00000800\n");
        EXPECT_EQ(HasFeature(facts, FeatSEP), c.sep) << c.vendor << " " << c.signature;
    }
}

TEST(ProbeProcessorTest, MonitorCountsOnlyOnIntel) {
    // ECX 00000008 sets bit 3, the MONITOR bit, and EDX is 0. The same leaf 1 is used with three
    // vendors, so the vendor is the sole difference between the outcomes.
    const std::string leaf1 = "CPUID 00000001: 00000F41-00000000-00000008-00000000\n";
    EXPECT_TRUE(HasFeature(Probe("CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n" + leaf1), FeatMONITOR));
    EXPECT_FALSE(HasFeature(Probe("CPUID 00000000: 00000001-68747541-444D4163-69746E65\n" + leaf1), FeatMONITOR));
    // These registers spell "Vortex86 SoC", a name outside the vendor table: an unknown vendor
    // loses the feature just as AMD does.
    EXPECT_FALSE(HasFeature(Probe("CPUID 00000000: 00000001-74726F56-436F5320-36387865\n" + leaf1), FeatMONITOR));
}

TEST(ProbeProcessorTest, ExtendedFeatureBitsAreTakenWhateverTheVendor) {
    // EDX E0400000 sets bits 31, 30, 29 and 22: 3DNow!, its extension, long mode and the MMX
    // extension. Leaf 80000000 must report at least 80000001 for that leaf to be read.
    const TProcessorFacts facts = Probe(
        "CPUID 00000000: 00000001-74726F56-436F5320-36387865\n"
        "CPUID 80000000: 80000001-00000000-00000000-00000000\n"
        "CPUID 80000001: 00000000-00000000-00000000-E0400000\n");
    // The whole mask is compared. The dump has no line for leaf 1, although leaf 0 offers it, and
    // no feature may come from there.
    EXPECT_EQ(facts.Features, Features({FeatX64, FeatMMXExt, Feat3DNowExt, Feat3DNow}));
}

struct CacheCase {
    const char* name;
    const char* vendor;  // leaf 0 EBX-ECX-EDX
    // The low byte of EAX is the number of passes, not a descriptor; the descriptors begin at the
    // next byte.
    const char* leaf2;   // the registers of one pass
    std::uint16_t l1Code, l1Data, l2, l3;
};

// The three names are written in dump order, EBX-ECX-EDX, so that they can be joined straight onto
// the EAX of a leaf 0 line.
constexpr const char* IntelSignature = "756E6547-6C65746E-49656E69";
constexpr const char* Cyrix = "69727943-64616574-736E4978";
constexpr const char* Geode = "646F6547-43534E20-79622065";

TEST(ProbeProcessorTest, CacheDescriptorsOfLeaf2) {
    // In the first case EAX 40432201 asks for one pass and gives 0x22, 0x43, 0x40 in that order:
    // 512 KB of third level, 512 KB of second level, then 0x40 clears the third because a second
    // is known. The next case has no second level when 0x40 arrives, so the 512 KB stay. This
    // makes the reading order part of the result.
    const CacheCase cases[] = {
        // clang-format off
        {"0x43 then 0x40 clears the third level", IntelSignature, "40432201-00000000-00000000-00000000", 0, 0, 512, 0},
        {"0x22 then 0x40 without a second level", IntelSignature, "00402201-00000000-00000000-00000000", 0, 0, 0, 512},
        {"later bytes overwrite earlier ones", IntelSignature, "00444301-00000000-00000000-00000000", 0, 0, 1024, 0},
        {"byte order: EAX 1..3, EBX, ECX, EDX", IntelSignature, "00004501-00000042-00000043-00000044", 0, 0, 1024, 0},
        {"bit 31 is not consulted", IntelSignature, "00000001-00000000-00000000-80000043", 0, 0, 512, 0},
        {"0x70 is a trace cache on Intel", IntelSignature, "00007001-00000000-00000000-00000000", 12, 0, 0, 0},
        {"0x70 is nothing on Cyrix", Cyrix, "00007001-00000000-00000000-00000000", 0, 0, 0, 0},
        {"0x70 is nothing on National Semiconductor", Geode, "00007001-00000000-00000000-00000000", 0, 0, 0, 0},
        {"0x80 is nothing on Intel", IntelSignature, "00008001-00000000-00000000-00000000", 0, 0, 0, 0},
        {"0x80 sets both first levels on Cyrix", Cyrix, "00008001-00000000-00000000-00000000", 8, 8, 0, 0},
        {"first levels and a third", IntelSignature, "00300601-0000662C-00290000-00000000", 32, 8, 0, 4096},
        {"no passes: nothing is read", IntelSignature, "00434300-00000000-00000000-00000000", 0, 0, 0, 0},
        // clang-format on
    };
    for (const CacheCase& c : cases) {
        // Leaf 0 reports 2 as the highest leaf, so that the descriptors are read, and no extended
        // leaf is recorded that could replace their values.
        const TProcessorFacts facts =
            Probe(std::string("CPUID 00000000: 00000002-") + c.vendor + "\nCPUID 00000002: " + c.leaf2 + "\n");
        EXPECT_EQ(facts.L1CodeCacheKB, c.l1Code) << c.name;
        EXPECT_EQ(facts.L1DataCacheKB, c.l1Data) << c.name;
        EXPECT_EQ(facts.L2CacheKB, c.l2) << c.name;
        EXPECT_EQ(facts.L3CacheKB, c.l3) << c.name;
    }
}

TEST(ProbeProcessorTest, Leaf2IsQueriedOncePerPass) {
    // The low byte of EAX is 03, so three passes are due. The query that delivers this number
    // counts as the first of them, which is why the total below is 3 and not 4.
    auto recording = Dump(
        "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n"
        "CPUID 00000002: 00004303-00000000-00000000-00000000\n");
    testing::LoggingCpuidSource source(recording);
    Probe(source);
    int leaf2Queries = 0;
    // The comparison adds 1 for each query of leaf 2 and 0 for the others; the sub-leaf plays no
    // part.
    for (const auto& [leaf, subLeaf] : source.queries) leaf2Queries += leaf == 2;
    EXPECT_EQ(leaf2Queries, 3);
}

TEST(ProbeProcessorTest, ExtendedCacheLeavesOverrideTheDescriptors) {
    // EDX is read from its lowest byte: 0x7D gives 2048 KB of second level, 0x30 gives 32 KB of
    // code, 0x04 changes no cache size and 0x2C gives 32 KB of data.
    const std::string leaf2 = "CPUID 00000002: 00000001-00000000-00000000-2C04307D\n";  // 2048, 32, 32
    // The sizes are the top bytes of ECX and EDX: 0x10 is 16 KB of data and 0x20 is 32 KB of code.
    const std::string leaf5 = "CPUID 80000005: 00000000-00000000-10000000-20000000\n";  // data 16, code 32
    // The size is the upper sixteen bits of ECX, 0x0100 = 256 KB. Read as the top byte alone it is
    // 0x01, which explains the 1 KB expected for Centaur 6/7.
    const std::string leaf6 = "CPUID 80000006: 00000000-00000000-01000000-00000000\n";  // 256
    struct Case {
        const char* name;
        const char* vendor;
        const char* signature;
        // Leaves 80000005 and 80000006 are recorded in each case, so this value alone decides
        // whether the probe may use them. With 80000005 even the first-level sizes keep their
        // descriptor values.
        const char* highestExtended;
        std::uint16_t l1Code, l1Data, l2;
    } const cases[] = {
        // clang-format off
        {"0x80000005 is not enough", IntelSignature, "000006E8", "80000005", 32, 32, 2048},
        {"Intel takes only the second level", IntelSignature, "000006E8", "80000006", 32, 32, 256},
        {"Cyrix takes only the second level", Cyrix, "00000520", "80000006", 32, 32, 256},
        {"AMD takes the first levels too", "68747541-444D4163-69746E65", "00000681", "80000006", 32, 16, 256},
        {"an unknown vendor is treated like AMD", "74726F56-436F5320-36387865", "00000522", "80000006", 32, 16, 256},
        {"Duron 6/3/0 has 64 KB whatever it says", "68747541-444D4163-69746E65", "00000630", "80000008", 32, 16, 64},
        {"only the low twelve bits of the Duron test", "68747541-444D4163-69746E65", "00010630", "80000008", 32, 16, 64},
        {"Centaur 6/7 reads the top byte", "746E6543-736C7561-48727561", "00000673", "80000006", 32, 16, 1},
        {"Centaur 6/9 reads sixteen bits", "746E6543-736C7561-48727561", "00000691", "80000006", 32, 16, 256},
        // clang-format on
    };
    for (const Case& c : cases) {
        const TProcessorFacts facts =
            Probe(std::string("CPUID 00000000: 00000002-") + c.vendor + "\nCPUID 00000001: " + c.signature +
                  "-00000000-00000000-00000000\n" + leaf2 + "CPUID 80000000: " + c.highestExtended +
                  "-00000000-00000000-00000000\n" + leaf5 + leaf6);
        EXPECT_EQ(facts.L1CodeCacheKB, c.l1Code) << c.name;
        EXPECT_EQ(facts.L1DataCacheKB, c.l1Data) << c.name;
        // The fixed 64 KB depend on the low twelve bits of the signature: 0x00010630 & 0xFFF is
        // 0x630, the same as for 0x00000630.
        EXPECT_EQ(facts.L2CacheKB, c.l2) << c.name;
        // No descriptor here names a third level, and the extended leaves must not add one.
        EXPECT_EQ(facts.L3CacheKB, 0) << c.name;
    }
}

TEST(ProbeProcessorTest, AnOperatingSystemWithoutSseSupportWithdrawsTheThreeSseMembers) {
    ProbeEnvironment noXmm = RecordedProbeEnvironment();
    // Replaces the system's answer alone; the recorded processor still reports its SSE bits, so
    // what disappears below is the probe's doing.
    noXmm.OsSupportsXmm = [] { return false; };
    auto northwood = Fixture("intel_northwood_pentium4.txt");
    const TProcessorFacts facts = ProbeProcessor(northwood, noXmm);
    // FXSR stays: the withdrawal covers the SSE members and not the instructions that save their
    // state.
    EXPECT_EQ(facts.Features, Features({FeatFPU, FeatTSC, FeatCX8, FeatSEP, FeatCMOV, FeatMMX, FeatFXSR}));
    EXPECT_EQ(int{ClassifyProcessorTarget(facts)}, 7);
    EXPECT_EQ(FeatureList(facts), "Intel MMX");

    auto epyc = Fixture("amd_epyc_family25_15cores.txt");
    const TProcessorFacts amd = ProbeProcessor(epyc, noXmm);
    EXPECT_FALSE(HasFeature(amd, FeatSSE3));
    // Long mode comes from leaf 80000001, so a missing SSE support must neither clear it nor keep
    // the extended leaves from being read.
    EXPECT_TRUE(HasFeature(amd, FeatX64));
    EXPECT_EQ(amd.L2CacheKB, 512) << "the extended caches are still probed";
    EXPECT_EQ(int{ClassifyProcessorTarget(amd)}, 2);
}

TEST(ProbeProcessorTest, TheTrialSseInstructionRunsOnlyWhenSseIsReported) {
    int trials = 0;
    ProbeEnvironment counting = RecordedProbeEnvironment();
    // The comma operator counts the call and then answers true, so SSE stays enabled while the
    // calls are counted.
    counting.OsSupportsXmm = [&] { return ++trials, true; };
    // With CPUID present the FPU bit comes from leaf 1. The comma lets the lambda record a failure
    // and still return the bool its caller needs.
    counting.HasFpu = [] { return ADD_FAILURE() << "HasFpu on a processor with CPUID", true; };
    auto centaur = Fixture("centaur_via_samuel2.txt");
    ProbeProcessor(centaur, counting);
    EXPECT_EQ(trials, 0);
    auto yonah = Fixture("intel_yonah_family6_model14.txt");
    ProbeProcessor(yonah, counting);
    // The count runs on over both probes. The Centaur recording has no SSE and added nothing, so
    // Yonah, which has SSE, SSE2 and SSE3, caused exactly one trial.
    EXPECT_EQ(trials, 1);
}

TEST(ProbeProcessorTest, WithoutCpuidOnlyTheFpuCanBeKnown) {
    for (const bool fpu : {true, false}) {
        testing::ForbiddenCpuidSource source;
        // Designated initialisers must follow the order in which the members are declared, so
        // moving a member of ProbeEnvironment means moving it here too.
        ProbeEnvironment old{
            .HasCpuidInstruction = [] { return false; },
            .HasFpu = [fpu] { return fpu; },
            .OsSupportsXmm = [] { return ADD_FAILURE() << "SSE trial without CPUID", true; },
        };
        const TProcessorFacts facts = ProbeProcessor(source, old);
        // Apart from the FPU bit the record must keep its default values; hence the vendor
        // "Unknown" and the F0_M0 at the end of the file name base.
        TProcessorFacts expected;
        if (fpu) AddFeature(expected, FeatFPU);
        EXPECT_EQ(facts, expected) << Describe(facts);
        EXPECT_EQ(int{ClassifyProcessorTarget(facts)}, 0);
        EXPECT_EQ(FeatureList(facts), "Unknown");
        EXPECT_EQ(ResultFileNameBase(facts, TargetRTLReplacement), "RTLReplacement_Unknown_F0_M0");
    }
}

TEST(ProbeProcessorTest, TheX87PresenceTestLeavesTheSystemsControlWord) {
    // Only a processor without CPUID runs the test, which re-initialises
    // the x87 unit; the system's own word must be back afterwards.
    InitialiseFpuAtStartup();
    // Only the CPUID answer is replaced, so the system's real x87 presence test runs on this
    // processor.
    ProbeEnvironment old = SystemProbeEnvironment();
    old.HasCpuidInstruction = [] { return false; };
    testing::ForbiddenCpuidSource source;
    const TProcessorFacts facts = ProbeProcessor(source, old);
    EXPECT_EQ(facts.Features, Features({FeatFPU}));
    // The mask compares bits 0 to 5 and 8 to 12; bits 6, 7 and 13 to 15 may differ without failing
    // the test.
    EXPECT_EQ(ReadControlWord() & 0x1F3F, StartupControlWord & 0x1F3F);
}

// A recording that fails when a given leaf is asked for.
class FailingCpuidSource : public CpuidSource {
public:
    FailingCpuidSource(CpuidSource& inner, std::uint32_t failingLeaf) : inner_(inner), failingLeaf_(failingLeaf) {}
    CpuidResult Query(std::uint32_t leaf, std::uint32_t subLeaf) override {
        // Thrown before the inner source is asked, so the failing leaf gives no partial answer;
        // the other leaves pass through unchanged.
        if (leaf == failingLeaf_) throw std::runtime_error("CPUID failed");
        return inner_.Query(leaf, subLeaf);
    }

private:
    // Held by reference and not owned: the recording must outlive this wrapper.
    CpuidSource& inner_;
    std::uint32_t failingLeaf_;
};

TEST(ProbeProcessorTest, AFailureEndsTheProbeSilentlyWithWhatWasFound) {
    auto recording = Fixture("amd_athlon64x2_family15.txt");
    // The standard leaves come before 0x80000001, so the vendor, model and SSE3 are already stored
    // when the exception arises.
    FailingCpuidSource source(recording, 0x80000001);
    TProcessorFacts facts;
    ASSERT_NO_THROW(facts = Probe(source));
    EXPECT_EQ(int{facts.VendorIndex}, 1);
    EXPECT_EQ(int{facts.Model}, 35);
    EXPECT_TRUE(HasFeature(facts, FeatSSE3));
    EXPECT_FALSE(HasFeature(facts, FeatX64));
    // The fixture normally yields 1024 KB. The zero shows that the extended cache leaves are not
    // tried after the failure.
    EXPECT_EQ(facts.L2CacheKB, 0);
}

// /proc/cpuinfo is the kernel's own reading of CPUID: the probe of the live
// processor must agree with it.
TEST(ProbeProcessorTest, TheLiveProcessorAgreesWithTheKernelsView) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    if (!cpuinfo) GTEST_SKIP() << "no /proc/cpuinfo";
    std::string line, vendor, flags;
    int family = -1;
    // A blank line ends the block of one processor, so the first processor's entry is read and the
    // rest is ignored.
    while (std::getline(cpuinfo, line) && !line.empty()) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The kernel pads the key with tabs. In "vendor_id\t: GenuineIntel" the colon is at 10 and
        // the last character of the key at 8, so the key is the first 9 characters and the value
        // starts at 12.
        const std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        // Some keys have nothing after the colon. Without this check substr would be asked to
        // start beyond the end of the line and would throw.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "vendor_id") vendor = value;
        if (key == "cpu family") family = std::stoi(value);
        // The blanks at both ends let each flag be searched for as " sse ", which finds the first
        // and last flag too and does not mistake "sse2" for "sse".
        if (key == "flags") flags = " " + value + " ";
    }
    const std::uint16_t startWord = ReadControlWord();
    const TProcessorFacts facts = ProbeProcessor(SystemCpuidSource(), SystemProbeEnvironment());
    EXPECT_EQ(ReadControlWord(), startWord) << "the probe must leave the x87 control word alone";
    // Index 0 stands for a vendor outside the table and has an empty identifier, so there the
    // kernel's name is not compared.
    EXPECT_EQ(VendorIdentifiers[facts.VendorIndex], facts.VendorIndex == 0 ? "" : vendor);
    EXPECT_EQ(int{facts.Family}, family);
    // The kernel calls SSE3 "pni" and long mode "lm". Not every feature is listed: MONITOR, for
    // one, is taken by the probe from Intel processors alone and may differ from the kernel's
    // flag.
    const struct {
        const char* flag;
        ProcessorFeature feature;
    } flagMembers[] = {{"fpu", FeatFPU},  {"tsc", FeatTSC},   {"cx8", FeatCX8}, {"cmov", FeatCMOV},
                       {"mmx", FeatMMX},  {"fxsr", FeatFXSR}, {"sse", FeatSSE}, {"sse2", FeatSSE2},
                       {"pni", FeatSSE3}, {"cx16", FeatCX16}, {"lm", FeatX64},  {"3dnow", Feat3DNow}};
    for (const auto& [flag, feature] : flagMembers) {
        // Compares in both directions: a feature the probe invents fails as well as one it misses.
        EXPECT_EQ(HasFeature(facts, feature), flags.find(std::string(" ") + flag + " ") != std::string::npos) << flag;
    }
}

TEST(ProbeProcessorTest, InitialisationRunsOnceAndSetsBothGlobals) {
    InitialiseProcessorIdentification();
    const TProcessorFacts first = ProcessorFacts;
    EXPECT_EQ(first, ProbeProcessor(SystemCpuidSource(), SystemProbeEnvironment()));
    EXPECT_EQ(ProcessorTarget, ClassifyProcessorTarget(first));
    // Puts a family into the global that a new probe would overwrite, so the second call below
    // cannot run the probe unnoticed. The sum is an int and needs the cast back to a byte.
    ProcessorFacts.Family = static_cast<std::uint8_t>(first.Family + 1);
    InitialiseProcessorIdentification();
    EXPECT_EQ(int{ProcessorFacts.Family}, first.Family + 1) << "a second call must not probe again";
    // The globals belong to the whole process; the true facts must be back before the next check
    // and for later tests.
    ProcessorFacts = first;
    // Called without an argument, FeatureList reads the global facts, so it must give the same
    // text as for the saved copy.
    EXPECT_EQ(FeatureList(), FeatureList(first));
}

}  // namespace
}  // namespace ostravine
