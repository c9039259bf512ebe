// The four validation tests of a precision and the validation of its
// current candidate.
#pragma once

#include <string>

#include "kernels/Precision.h"

namespace ostravine {

inline constexpr int ValidationPause = 250;  // milliseconds, per setting of ControlWordTest

// Whether the processor reports SSE; set once by the window's creation.
extern bool SSEAvailable;

// The window's two x87 setting groups as ControlWordTest drives them.
// Selecting an item other than the selected one applies it to the control
// word (the group's handler runs); selecting the selected one does nothing.
class ControlWordHost {
public:
    virtual ~ControlWordHost() = default;
    virtual int SelectedPrecisionItem() const = 0;  // 0 "Single", 1 "Double", 2 "Extended"
    virtual int SelectedRoundingItem() const = 0;   // 0 "rmNearest" .. 3 "rmTruncate"
    virtual void SelectPrecisionItem(int item) = 0;
    virtual void SelectRoundingItem(int item) = 0;
    virtual void Repaint() = 0;
    virtual void Pause(int milliseconds) = 0;
};

template <class P> bool FixedValuesTest();
template <class P> bool ReferenceSweepTest();
template <class P> bool ControlWordTest(ControlWordHost& host);
template <class P> bool MXCSRTest();

// The four tests in order, stopping at the first that fails, under the
// fault guard. Any exception (a hardware fault of the candidate included)
// counts as a failure. Never throws.
template <class P> bool ValidateCurrentCandidate(ControlWordHost& host);

// "name<TAB>word<TAB>digit<TAB>Passed|Failed"
std::string ValidationResultLine(const std::string& name, const std::string& word, char addressDigit,
                                 bool passed);

}  // namespace ostravine
