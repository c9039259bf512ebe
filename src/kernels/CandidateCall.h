// Calling a candidate through the trampoline, and what is told when it fails.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/CallArea.h"
#include "platform/Errors.h"
#include "platform/Compiler.h"
#include "platform/FaultGuard.h"
#include "platform/Fpu.h"

extern "C" {
int OstravineCallCandidate(ostravine::CallArea* area, const void* routine, const void* x, const void* y, void* z);
int OstravineCallCandidateInState(ostravine::CallArea* area, const void* routine, const void* x, const void* y,
                                  void* z);
int OstravineRunLanded(ostravine::CallArea* area, void (*work)(void*), void* argument);
}

namespace ostravine {

// A candidate's fault, broken calling convention or call that did not
// return, told as a kernel author can act on it. Kind() is FaultKind::Other for
// the two that are no processor fault.
class CandidateFault : public HardwareFault {
public:
    CandidateFault(const FaultRecord& fault, std::string text)
        : HardwareFault(fault.Kind, reinterpret_cast<const void*>(fault.DataAddress)),
          fault_(fault),
          text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const FaultRecord& Record() const noexcept { return fault_; }
    bool DidNotReturn() const noexcept { return noReturn_; }
    void MarkNoReturn() { noReturn_ = true; }

private:
    FaultRecord fault_;
    std::string text_;
    bool noReturn_ = false;
};

[[noreturn]] void RaiseCandidateFailure(CallArea& area, int outcome);
// Raises again, from here, the C++ exception that left a compiled candidate
// (CALL_OUTCOME_THREW, Win64 only).
[[noreturn]] void RaiseWhatTheCandidateThrew(CallArea& area);
void LeftByException(CallArea& area);

// Calls routine(x, y, z) by the kernel contract through the trampoline.
// Throws CandidateFault when the candidate faults, breaks the calling
// convention or stalls under a CallWatch; the workbench's registers, stack
// and (after a fault) x87 control word and MXCSR are as they were before the
// call. A normal return leaves the x87 and MXCSR as the candidate left them,
// for the caller to check.
namespace detail {
template <auto Trampoline, class Function>
inline void CallThrough(Function routine, const void* x, const void* y, void* z) {
#if defined(_WIN32)
    CallArea* area = &ThisThreadsCallArea();
#else
    CallArea* area = OstravineCallArea;
    if (area == nullptr) [[unlikely]]
        area = &ThisThreadsCallArea();
#endif
    int outcome;
    try {
        outcome = Trampoline(area, reinterpret_cast<const void*>(reinterpret_cast<void (*)()>(routine)), x, y, z);
    } catch (...) {
        // Only a compiled candidate (a test's) can throw; the trampoline's
        // unwind notes brought the exception back out to here.
        LeftByException(*area);
        throw;
    }
    if (outcome != CALL_OUTCOME_RETURNED) [[unlikely]] {
        if (outcome == CALL_OUTCOME_THREW) RaiseWhatTheCandidateThrew(*area);
        RaiseCandidateFailure(*area, outcome);
    }
}
}  // namespace detail

template <class Function>
inline void CallCandidate(Function routine, const void* x, const void* y, void* z) {
    detail::CallThrough<&OstravineCallCandidate>(routine, x, y, z);
}

// The same for a loop that calls under one state: a fault lands with the
// control word and MXCSR given to LandWith, not those of the moment.
inline void LandWith(std::uint16_t controlWord, std::uint32_t mxcsr) {
    CallArea& area = ThisThreadsCallArea();
    area.ControlWord = controlWord;
    area.Mxcsr = mxcsr;
}
template <class Function>
inline void CallCandidateInState(Function routine, const void* x, const void* y, void* z) {
    detail::CallThrough<&OstravineCallCandidateInState>(routine, x, y, z);
}

namespace detail {
// Frames that a landing skipped may have left stack poisoned for a sanitizer.
void ForgetSkippedFrames();
}  // namespace detail

// Runs work() on our own stack, under a CallWatch, with a landing: a fault
// or a stall anywhere inside leaves as CandidateFault without unwinding
// through what work called, x87 control word and MXCSR put back. For the
// timed loop, which calls candidates without the trampoline; work calls
// NoteProgress at least every few milliseconds. An exception of work's own
// passes through.
template <class Work>
void RunLanded(Work& work) {
    CallArea& area = ThisThreadsCallArea();
    const CallWatch watch;
    struct Call {
        Work& work;
        std::exception_ptr failure;
        static void Run(void* self) {
            Call& call = *static_cast<Call*>(self);
            try {
                call.work();
            } catch (...) {
                call.failure = std::current_exception();
            }
        }
    } call{work, nullptr};
    const int outcome = OstravineRunLanded(&area, &Call::Run, &call);
    if (outcome != CALL_OUTCOME_RETURNED) {
        detail::ForgetSkippedFrames();
        RaiseCandidateFailure(area, outcome);
    }
    if (call.failure) std::rethrow_exception(call.failure);
}

inline void NoteProgress(CallArea& area) { area.Progress = area.Progress + 1; }

// "3881 (IE ES C3 TOP=7)"; "3FFF (ST(0) valid)"; "00001F81 (IE; all masked; ...)".
std::string StatusWordText(std::uint16_t statusWord);
std::string TagWordText(std::uint16_t tagWord, std::uint16_t statusWord);
std::string MxcsrText(std::uint32_t mxcsr);
// The registers the tag word says are not empty, as "ST(0), ST(1)".
int FullRegisterCount(std::uint16_t tagWord);

}  // namespace ostravine
