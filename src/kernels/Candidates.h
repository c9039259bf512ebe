// The ten candidates, the candidate lists and the current-candidate pointers.
#pragma once

#include <cstdint>

#include "kernels/ComplexDataTypes.h"

// The kernels are assembly routines; see RegtSubQMV.S and RectSub_WAZ.S.
extern "C" {
using ostravine::TComplexDouble;
using ostravine::TComplexExtended;
using ostravine::TComplexSingle;

void KERNEL_CC RegtSubQMVPas1_Extended(const TComplexExtended& X, const TComplexExtended& Y, TComplexExtended& Z);
void KERNEL_CC RegtSubQMVIA32_1_Extended(const TComplexExtended& X, const TComplexExtended& Y, TComplexExtended& Z);
void KERNEL_CC RectSub_WAZ_IA32_Extended(const TComplexExtended& X, const TComplexExtended& Y, TComplexExtended& Z);

void KERNEL_CC RegtSubQMVPas1_Double(const TComplexDouble& X, const TComplexDouble& Y, TComplexDouble& Z);
void KERNEL_CC RegtSubQMVIA32_1_Double(const TComplexDouble& X, const TComplexDouble& Y, TComplexDouble& Z);
void KERNEL_CC RegtSubQMVIA32_2_Double(const TComplexDouble& X, const TComplexDouble& Y, TComplexDouble& Z);
void KERNEL_CC RectSub_WAZ_IA32_Double(const TComplexDouble& X, const TComplexDouble& Y, TComplexDouble& Z);

void KERNEL_CC RegtSubQMVPas1_Single(const TComplexSingle& X, const TComplexSingle& Y, TComplexSingle& Z);
void KERNEL_CC RegtSubQMVIA32_1_Single(const TComplexSingle& X, const TComplexSingle& Y, TComplexSingle& Z);
void KERNEL_CC RectSub_WAZ_IA32_Single(const TComplexSingle& X, const TComplexSingle& Y, TComplexSingle& Z);
}

namespace ostravine {

// One row of a candidate list: the item text of the selection group (also
// the name in the report) and the routine.
template <class Function>
struct CandidateEntry {
    const char* ItemText;
    Function Routine;
};

// The candidate lists, in item order: the single source of truth for the
// selection groups and their handlers. A new candidate is one routine and
// one row here.
inline constexpr CandidateEntry<TExtendedFunction> ExtendedCandidates[] = {
    {"RegtSubQMVPas1", &RegtSubQMVPas1_Extended},
    {"RegtSubQMVIA32_1", &RegtSubQMVIA32_1_Extended},
    {"RectSub_WAZ_IA32", &RectSub_WAZ_IA32_Extended},
};

inline constexpr CandidateEntry<TDoubleFunction> DoubleCandidates[] = {
    {"RegtSubQMVPas1", &RegtSubQMVPas1_Double},
    {"RegtSubQMVIA32_1", &RegtSubQMVIA32_1_Double},
    {"RegtSubQMVIA32_2", &RegtSubQMVIA32_2_Double},
    {"RectSub_WAZ_IA32", &RectSub_WAZ_IA32_Double},
};

inline constexpr CandidateEntry<TSingleFunction> SingleCandidates[] = {
    {"RegtSubQMVPas1", &RegtSubQMVPas1_Single},
    {"RegtSubQMVIA32_1", &RegtSubQMVIA32_1_Single},
    {"RectSub_WAZ_IA32", &RectSub_WAZ_IA32_Single},
};

// The current candidate of each precision. Null until the window's
// selection handlers run; only those handlers write them. Every validation
// and benchmark call reads the pointer at the moment of the call.
extern TExtendedFunction ExtendedFunction;
extern TDoubleFunction DoubleFunction;
extern TSingleFunction SingleFunction;

// The entry address of a routine modulo 16 as one upper-case hexadecimal
// digit: the last digit of the address the reports show.
template <class Function>
char AddressDigit(Function routine) {
    const auto address = reinterpret_cast<std::uintptr_t>(routine);
    return "0123456789ABCDEF"[address & 0xF];
}

}  // namespace ostravine
