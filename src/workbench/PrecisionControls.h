// The object names and idle captions of each precision's controls in the window.
#pragma once

#include <string>
#include <string_view>

namespace ostravine {

// A precision's controls in the window: the object names, by which the
// window and its tests find them, and the captions they show while idle.
struct PrecisionControlTexts {
    std::string SelectionGroupName;  // "ExtendedFunctionSelectionRadioGroup"
    std::string SelectionCaption;    // "Extended Function Selection"
    std::string ValidateButtonName;  // "ValidateExtendedButton"
    std::string ValidateCaption;     // "Validate Extended"
    std::string BenchmarkButtonName;
    std::string BenchmarkCaption;
};

inline PrecisionControlTexts ControlTextsOf(std::string_view word) {
    const std::string w(word);
    return {w + "FunctionSelectionRadioGroup", w + " Function Selection", "Validate" + w + "Button", "Validate " + w,
            "Benchmark" + w + "Button",        "Benchmark " + w};
}

}  // namespace ostravine
