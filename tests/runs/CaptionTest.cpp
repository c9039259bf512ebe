// The caption and the three file names as composed from their parts.
#include <gtest/gtest.h>

#include "runs/Caption.h"

namespace ostravine {
namespace {

// Checks the exact text of the window caption and of the report file names. The caption takes the
// program's version from the build, so its expected text is put together with the same macro,
// while the file names get their version as an argument and are compared with fixed text.
TEST(Caption, ComposesTheCaption) {
    EXPECT_EQ(ComposeCaption(DesignCaption, "GCC 12.2.0", "R- Q- O+", "Blended_SSE2", "Intel MMX SSE SSE2 SSE3"),
              "Ostravine for Velotrix Version " OSTRAVINE_VERSION_TEXT
              "   (GCC 12.2.0 with R- Q- O+) "
              "(Blended_SSE2 : Intel MMX SSE SSE2 SSE3)");
}

TEST(Caption, ComposesTheFileNames) {
    const struct {
        ReportFileKind kind;
        const char* base;
        const char* name;
    } cases[] = {
        // clang-format off
        {ReportFileKind::Validation, "Northwood", "Quillomer_1.2.0_Validation_Northwood.txt"},
        {ReportFileKind::Benchmark, "Northwood", "Quillomer_1.2.0_Benchmark_Northwood.txt"},
        {ReportFileKind::Results, "Northwood", "Quillomer_1.2.0_Results_Northwood.txt"},
        {ReportFileKind::Validation, "Blended_SSE2_Intel_F6_M15",
         "Quillomer_1.2.0_Validation_Blended_SSE2_Intel_F6_M15.txt"},
        {ReportFileKind::Benchmark, "Blended_IA32_Centaur (VIA)_F6_M9",
         "Quillomer_1.2.0_Benchmark_Blended_IA32_Centaur (VIA)_F6_M9.txt"},
        // clang-format on
    };
    // The kind supplies the middle word, and the base goes in unchanged, with spaces and
    // parentheses: "Blended_IA32_Centaur (VIA)_F6_M9" is found again in the name.
    for (const auto& c : cases) {
        EXPECT_EQ(ComposeReportFileName(c.kind, "1.2.0", c.base), c.name) << c.base;
    }
}

}  // namespace
}  // namespace ostravine
