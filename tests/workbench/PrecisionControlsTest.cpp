// The names and captions of each precision's controls in the window.
#include <gtest/gtest.h>

#include "kernels/Precision.h"
#include "workbench/PrecisionControls.h"

namespace ostravine {
namespace {

// The window's own names and captions, as its tests and its users know them.
TEST(ControlTextsOf, AreTheWindowsNamesAndCaptionsOfThePrecision) {
    const PrecisionControlTexts expected[] = {
        // clang-format off
        {"ExtendedFunctionSelectionRadioGroup", "Extended Function Selection", "ValidateExtendedButton",
         "Validate Extended", "BenchmarkExtendedButton", "Benchmark Extended"},
        {"DoubleFunctionSelectionRadioGroup", "Double Function Selection", "ValidateDoubleButton", "Validate Double",
         "BenchmarkDoubleButton", "Benchmark Double"},
        {"SingleFunctionSelectionRadioGroup", "Single Function Selection", "ValidateSingleButton", "Validate Single",
         "BenchmarkSingleButton", "Benchmark Single"},
        // clang-format on
    };
    ForEachPrecision([&expected]<class P>(std::type_identity<P>) {
        const PrecisionControlTexts texts = ControlTextsOf(P::Word);
        const PrecisionControlTexts& want = expected[PrecisionIndex<P>];
        EXPECT_EQ(texts.SelectionGroupName, want.SelectionGroupName);
        EXPECT_EQ(texts.SelectionCaption, want.SelectionCaption);
        EXPECT_EQ(texts.ValidateButtonName, want.ValidateButtonName);
        EXPECT_EQ(texts.ValidateCaption, want.ValidateCaption);
        EXPECT_EQ(texts.BenchmarkButtonName, want.BenchmarkButtonName);
        EXPECT_EQ(texts.BenchmarkCaption, want.BenchmarkCaption);
    });
}

}  // namespace
}  // namespace ostravine
