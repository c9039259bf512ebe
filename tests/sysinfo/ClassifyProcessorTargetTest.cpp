// The eleven targets from the processor facts.
#include <gtest/gtest.h>

#include <initializer_list>

#include "sysinfo/VelotrixCPUID.h"

namespace ostravine {
namespace {

// Model and base model are given separately, so a case can pair values that no processor reports
// together. The four numbers share one type, so the compiler does not notice two of them
// exchanged.
TProcessorFacts Facts(std::uint8_t vendor, std::uint8_t family, std::uint8_t model, std::uint8_t baseModel,
                      std::initializer_list<ProcessorFeature> features) {
    TProcessorFacts facts;
    facts.VendorIndex = vendor;
    facts.Family = family;
    facts.Model = model;
    facts.BaseModel = baseModel;
    for (const ProcessorFeature feature : features) AddFeature(facts, feature);
    return facts;
}

// These shorten the table rows below; 0 is the index of "Unknown" in the vendor names.
constexpr std::uint8_t Amd = VendorAmd, Intel = VendorIntel, Centaur = VendorCentaur, None = 0;

// The features alone give targets 0 to 4: an FPU with CMOV gives 1, MMX added gives 2, SSE added
// gives 3, and SSE2 gives 4 even when it is the only feature listed. Certain Intel and AMD
// families then override that level, whatever the features say: Intel 6/13 gets 5 with just an
// FPU, and Intel 15/2 stays 7 without SSE. For AMD family 15 the choice is between 9 and 10, where
// 10 needs SSE3 together with base model 3 or 11. Models next to a special one, such as Intel 15/3
// and 15/7, fall back to 4.
TEST(ClassifyProcessorTargetTest, LevelsAndVendorRefinements) {
    struct Case {
        const char* name;
        TProcessorFacts facts;
        int target;
    } const cases[] = {
        // clang-format off
        {"nothing known", Facts(None, 0, 0, 0, {}), 0},
        {"only an FPU", Facts(None, 0, 0, 0, {FeatFPU}), 0},
        {"FPU and MMX without CMOV", Facts(Centaur, 6, 7, 7, {FeatFPU, FeatMMX}), 0},
        {"FPU and CMOV", Facts(None, 6, 1, 1, {FeatFPU, FeatCMOV}), 1},
        {"CMOV without an FPU", Facts(None, 6, 1, 1, {FeatCMOV, FeatMMX}), 0},
        {"FPU, CMOV and MMX", Facts(Intel, 6, 5, 5, {FeatFPU, FeatCMOV, FeatMMX}), 2},
        {"SSE without SSE2 (AMD family 6)", Facts(Amd, 6, 8, 8, {FeatFPU, FeatCMOV, FeatMMX, FeatSSE}), 3},
        {"SSE2 alone is enough for 4", Facts(Centaur, 6, 15, 15, {FeatSSE2}), 4},
        {"Intel 6/13", Facts(Intel, 6, 13, 13, {FeatFPU}), 5},
        {"Intel 6/14", Facts(Intel, 6, 14, 14, {FeatSSE2}), 6},
        {"Intel 6/15 with SSE2", Facts(Intel, 6, 15, 15, {FeatSSE2}), 4},
        {"Intel 15/0", Facts(Intel, 15, 0, 0, {FeatSSE2}), 7},
        {"Intel 15/1", Facts(Intel, 15, 1, 1, {FeatSSE2}), 7},
        {"Intel 15/2", Facts(Intel, 15, 2, 2, {FeatSSE2}), 7},
        {"Intel 15/2 with SSE withdrawn by the OS", Facts(Intel, 15, 2, 2, {FeatFPU, FeatCMOV, FeatMMX}), 7},
        {"Intel 15/3", Facts(Intel, 15, 3, 3, {FeatSSE2, FeatSSE3}), 4},
        {"Intel 15/4", Facts(Intel, 15, 4, 4, {FeatSSE2, FeatSSE3}), 4},
        {"Intel 15/6", Facts(Intel, 15, 6, 6, {FeatSSE2, FeatSSE3}), 8},
        {"Intel 15/7", Facts(Intel, 15, 7, 7, {FeatSSE2}), 4},
        {"AMD 15, base model 11, SSE3", Facts(Amd, 15, 43, 11, {FeatSSE2, FeatSSE3}), 10},
        {"AMD 15, base model 3, SSE3", Facts(Amd, 15, 35, 3, {FeatSSE2, FeatSSE3}), 10},
        {"AMD 15, base model 3, no SSE3", Facts(Amd, 15, 35, 3, {FeatSSE2}), 9},
        {"AMD 15, base model 15, SSE3", Facts(Amd, 15, 15, 15, {FeatSSE2, FeatSSE3}), 9},
        {"AMD 15 tests the base model, not the model", Facts(Amd, 15, 11, 4, {FeatSSE2, FeatSSE3}), 9},
        {"AMD 15 without any SSE", Facts(Amd, 15, 4, 4, {FeatFPU}), 9},
        {"AMD 16 with SSE2", Facts(Amd, 16, 2, 2, {FeatSSE2, FeatSSE3}), 4},
        {"AMD 25 with SSE2", Facts(Amd, 25, 1, 1, {FeatSSE2, FeatSSE3}), 4},
        {"another vendor with family 15, model 2", Facts(Centaur, 15, 2, 2, {FeatSSE2}), 4},
        // clang-format on
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every wrong row, and the name
    // tells which row it was. The braces turn the result into a plain int, so a failure prints it
    // as a number.
    for (const Case& c : cases) {
        EXPECT_EQ(int{ClassifyProcessorTarget(c.facts)}, c.target) << c.name;
    }
}

// The vendor names and identifiers share one index: 1 is "AMD" and "AuthenticAMD", 4 is "Intel"
// and "GenuineIntel". An entry moved in one table must move in the other too. The targets have an
// order of their own, the one the numbers in the test above follow: 7 is "Northwood".
TEST(ClassifyProcessorTargetTest, NameTablesHoldTheSystemsTexts) {
    // These texts name the result files: every entry matters.
    const char* const targets[] = {"RTLReplacement", "Blended_IA32", "Blended_MMX", "Blended_SSE",
                                   "Blended_SSE2",   "Dothan",       "Yonah",       "Northwood",
                                   "Presler",        "AMD_64",       "AMD_64X2"};
    const char* const vendors[] = {"Unknown", "AMD", "Centaur (VIA)",          "Cyrix", "Intel", "Transmeta", "NexGen",
                                   "Rise",    "UMC", "National Semiconductor", "SiS"};
    // CPUID returns the identifier as twelve characters in three registers, so the space that ends
    // "UMC UMC UMC " and "SiS SiS SiS " is part of the text.
    const char* const identifiers[] = {"",
                                       "AuthenticAMD",
                                       "CentaurHauls",
                                       "CyrixInstead",
                                       "GenuineIntel",
                                       "GenuineTMx86",
                                       "NexGenDriven",
                                       "RiseRiseRise",
                                       "UMC UMC UMC ",
                                       "Geode by NSC",
                                       "SiS SiS SiS "};
    // All three arrays above have 11 entries, so one loop serves them; a new entry needs this
    // bound raised.
    for (std::size_t i = 0; i < 11; ++i) {
        // STREQ compares the characters, where EXPECT_EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ(TargetNames[i], targets[i]) << i;
        EXPECT_STREQ(VendorNames[i], vendors[i]) << i;
        EXPECT_STREQ(VendorIdentifiers[i], identifiers[i]) << i;
    }
}

}  // namespace
}  // namespace ostravine
