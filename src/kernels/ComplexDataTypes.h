// The complex records of the three precisions and the kernel routine types.
#pragma once

#include <cstddef>
#include <limits>

#include "kernels/ComplexLayout.h"
#include "platform/Compiler.h"

namespace ostravine {

// Plain value records, real part first. Every bit pattern is a valid value.
struct TComplexSingle {
    float Re;
    float Im;
};

struct TComplexDouble {
    double Re;
    double Im;
};

// Holds full 80-bit x87 values; never narrowed in storage.
struct TComplexExtended {
    long double Re;
    long double Im;
};

static_assert(std::numeric_limits<float>::digits == 24);
static_assert(std::numeric_limits<double>::digits == 53);
static_assert(std::numeric_limits<long double>::digits == 64, "Extended needs the x87 80-bit format");
static_assert(offsetof(TComplexSingle, Im) == COMPLEX_SINGLE_IM);
static_assert(offsetof(TComplexDouble, Im) == COMPLEX_DOUBLE_IM);
static_assert(offsetof(TComplexExtended, Im) == COMPLEX_EXTENDED_IM);

// The bytes that hold a value of an element type: the x87 extended format
// is ten bytes in a wider slot, whose padding nothing writes.
template <class Element>
inline constexpr std::size_t ValueBytes = std::numeric_limits<Element>::digits == 64 ? 10 : sizeof(Element);
static_assert(ValueBytes<float> == 4 && ValueBytes<double> == 8 && ValueBytes<long double> == 10);

// X and Y read-only by reference, Z written; all three in registers.
using TSingleFunction = void(KERNEL_CC*)(const TComplexSingle& X, const TComplexSingle& Y, TComplexSingle& Z);
using TDoubleFunction = void(KERNEL_CC*)(const TComplexDouble& X, const TComplexDouble& Y, TComplexDouble& Z);
using TExtendedFunction = void(KERNEL_CC*)(const TComplexExtended& X, const TComplexExtended& Y, TComplexExtended& Z);

}  // namespace ostravine
