// The steps of the reference sweep, each done on the x87 unit under the
// precision and rounding control in force at that moment.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "validation/GuardedRecords.h"
#include "validation/ValidationTraits.h"

namespace ostravine {

namespace x87 {

// Exact widening loads. Written as asm so that the compiler can neither
// fold the constants at build time, under its own rounding rather than the
// x87 settings of the run, nor move the arithmetic on them elsewhere.
inline long double Load(const float& value) {
    long double result;
    asm volatile("flds %1" : "=t"(result) : "m"(value));
    return result;
}
inline long double Load(const double& value) {
    long double result;
    asm volatile("fldl %1" : "=t"(result) : "m"(value));
    return result;
}
inline long double Load(const long double& value) {
    long double result;
    asm volatile("fldt %1" : "=t"(result) : "m"(value));
    return result;
}

// Rounds to the element's format with an x87 store; never through SSE.
inline void Store(float& target, long double value) { asm volatile("fstps %0" : "=m"(target) : "t"(value) : "st"); }
inline void Store(double& target, long double value) { asm volatile("fstpl %0" : "=m"(target) : "t"(value) : "st"); }
inline void Store(long double& target, long double value) {
    asm volatile("fstpt %0" : "=m"(target) : "t"(value) : "st");
}

}  // namespace x87

// The values each coordinate of the sweep takes: Start, Start x Factor,
// Start x Factor^2, ... while the value stays below Limit / Factor, the
// bound worked out before each comparison and each product stored into the
// element type, all on the x87 under the settings in force. The four
// coordinates share Start, Factor and Limit, so one run of this loop at the
// start of a sweep serves every coordinate: the checks then only copy the
// next value in, where stepping the coordinate in memory would put an x87
// store-to-load round trip and a multiplication between every two checks.
template <class P>
std::vector<typename P::Element> SweepValues() {
    using T = ValidationTraits<P>;
    std::vector<typename P::Element> values;
    typename P::Element coordinate;
    x87::Store(coordinate, x87::Load(T::Start));
    while (x87::Load(coordinate) < x87::Load(T::Limit) / x87::Load(T::Factor)) {
        values.push_back(coordinate);
        x87::Store(coordinate, x87::Load(coordinate) * x87::Load(T::Factor));
    }
    return values;
}

// |reference - candidate| <= Tolerance, on the x87. A NaN difference fails:
// no input of the sweep gives a correct candidate one.
template <class P>
bool WithinTolerance(const typename P::Element& reference, const typename P::Element& candidate) {
    const long double difference = std::fabs(x87::Load(reference) - x87::Load(candidate));
    return difference <= x87::Load(ValidationTraits<P>::Tolerance);
}

// Whether the candidate's part agrees with the reference's, each given as
// the bytes of its value. A result with the reference's very bits has
// difference zero under every setting, so only results that differ are
// measured on the x87: for Extended an 80-bit load costs as much as a good
// part of a kernel call, and nearly every check of a correct candidate gives
// the same bits.
template <class P>
bool Agrees(const unsigned char* reference, const unsigned char* candidate) {
    using Element = typename P::Element;
    if (std::memcmp(reference, candidate, ValueBytes<Element>) == 0) return true;
    Element r, c;
    std::memcpy(&r, reference, ValueBytes<Element>);
    std::memcpy(&c, candidate, ValueBytes<Element>);
    return WithinTolerance<P>(r, c);
}

template <class P>
bool Agrees(const typename P::Element& reference, const typename P::Element& candidate) {
    return Agrees<P>(reinterpret_cast<const unsigned char*>(&reference),
                     reinterpret_cast<const unsigned char*>(&candidate));
}

}  // namespace ostravine
