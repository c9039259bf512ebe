// The validation tests of a precision and the validation of its current
// candidate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

inline constexpr int PrecisionItemCount = 3;  // "Single", "Double", "Extended"
inline constexpr int RoundingItemCount = 4;   // "rmNearest", "rmDown", "rmUp", "rmTruncate"

// The two groups without a window, for tests and tools: the selected items
// are kept here and applied as the window's handlers apply them. Opens on
// "Extended" and "rmNearest", as the window does, without applying either.
class PlainControlWordHost : public ControlWordHost {
public:
    // Each pause lasts at most pauseMilliseconds (tests pass 0).
    explicit PlainControlWordHost(int pauseMilliseconds = ValidationPause) : pauseMilliseconds_(pauseMilliseconds) {}
    int SelectedPrecisionItem() const override { return precisionItem_; }
    int SelectedRoundingItem() const override { return roundingItem_; }
    void SelectPrecisionItem(int item) override;
    void SelectRoundingItem(int item) override;
    void Repaint() override {}
    void Pause(int milliseconds) override;

private:
    int precisionItem_ = 2;
    int roundingItem_ = 0;
    int pauseMilliseconds_;
};

// How many calls of the candidate a test judged (each sweep step, fixed
// case, setting, MXCSR value or strict pair of Re and Im is one).
struct TestChecks {
    std::string test;
    std::uint64_t checks = 0;
};

// What a validation found: the outcome and, for a failure, one line that
// says why (the test, the setting, the input in hexadecimal and as numbers,
// what came back and what was expected, or the fault); and the checks of
// each test that ran, in order, the failing one's up to its failure.
struct ValidationVerdict {
    bool passed = false;
    std::string reason;
    std::vector<TestChecks> checks;
    explicit operator bool() const { return passed; }
};

// Each test hands the candidate guarded records: X and Y on read-only pages,
// Z with a guard page after it and canary bytes around it. After every call
// the x87 must hold the control word loaded before it, every register empty
// and no unmasked exception pending (the sweep checks the last two once, at
// its end). A failing test puts its reason in *reason when given one. A
// candidate's fault leaves the test as it arrives.
//
// The tests' names, in the order in which a validation runs them.
template <class P>
std::vector<std::string> ValidationTestNames();
// One test by its name, in a session of its own; throws
// std::invalid_argument for a name that is none of them. *checks takes the
// number of checks it made.
template <class P>
bool RunValidationTest(const std::string& name, ControlWordHost& host, std::string* reason = nullptr,
                       std::uint64_t* checks = nullptr);

// Every test in order, stopping at the first that fails, under the fault
// guard; any exception counts as a failure. Starts from and ends in the
// clean state of the items the host has selected (the start-up word with
// their two fields, MXCSR as at start-up, x87 empty), and selects those
// items again on every way out. Never throws.
template <class P>
ValidationVerdict ValidateCurrentCandidate(ControlWordHost& host);

#define OSTRAVINE_VALIDATION_TESTS_OF(P)                                                               \
    extern template std::vector<std::string> ValidationTestNames<P>();                                 \
    extern template bool RunValidationTest<P>(const std::string&, ControlWordHost& host, std::string*, \
                                              std::uint64_t*);                                         \
    extern template ValidationVerdict ValidateCurrentCandidate<P>(ControlWordHost & host);
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_VALIDATION_TESTS_OF)
#undef OSTRAVINE_VALIDATION_TESTS_OF

// The tests by name, for the callers that run one alone. Only
// ControlWordTest drives the groups; the others get a host of their own.
template <class P>
bool FixedValuesTest(std::string* reason = nullptr) {
    PlainControlWordHost host(0);
    return RunValidationTest<P>("FixedValuesTest", host, reason);
}
template <class P>
bool ReferenceSweepTest(std::string* reason = nullptr) {
    PlainControlWordHost host(0);
    return RunValidationTest<P>("ReferenceSweepTest", host, reason);
}
template <class P>
bool ControlWordTest(ControlWordHost& host, std::string* reason = nullptr) {
    return RunValidationTest<P>("ControlWordTest", host, reason);
}
template <class P>
bool MXCSRTest(std::string* reason = nullptr) {
    PlainControlWordHost host(0);
    return RunValidationTest<P>("MXCSRTest", host, reason);
}
// Bit for bit against the reference under all twelve settings, over the
// table of StrictPairs (and, where the reference raises, with every
// exception masked too), then over the BinadePairs of every binade, without
// pauses.
template <class P>
bool StrictReferenceTest(std::string* reason = nullptr, std::uint64_t* checks = nullptr) {
    PlainControlWordHost host(0);
    return RunValidationTest<P>("StrictReferenceTest", host, reason, checks);
}

}  // namespace ostravine
