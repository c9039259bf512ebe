// The steps of the reference sweep, each done on the x87 unit under the
// precision and rounding control in force at that moment.
#pragma once

#include <cmath>
#include <cstddef>

#include "validation/ValidationTraits.h"

namespace ostravine {

namespace x87 {

// Exact widening loads. Written as asm so that the compiler can neither
// fold a constant operand at build time nor hoist a load out of its loop:
// a candidate may change the control word, and the next bound must see it.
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

// One loop of the sweep: the coordinate runs through Start, Start x Factor,
// Start x Factor^2, ... while it stays below Limit / Factor, and body() runs
// for each value. The coordinate is changed in place, so the records the
// candidate sees are the ones the loops step. Stops at the first body()
// that returns false and returns false then.
template <class P, class Body>
bool SweepCoordinate(typename P::Element& coordinate, Body&& body) {
    using T = ValidationTraits<P>;
    x87::Store(coordinate, x87::Load(T::Start));
    while (x87::Load(coordinate) < x87::Load(T::Limit) / x87::Load(T::Factor)) {
        if (!body()) {
            return false;
        }
        x87::Store(coordinate, x87::Load(coordinate) * x87::Load(T::Factor));
    }
    return true;
}

// |reference - candidate| <= Tolerance, on the x87. A NaN difference fails:
// no input of the sweep gives a correct candidate one.
template <class P>
bool WithinTolerance(const typename P::Element& reference, const typename P::Element& candidate) {
    const long double difference = std::fabs(x87::Load(reference) - x87::Load(candidate));
    return difference <= x87::Load(ValidationTraits<P>::Tolerance);
}

// Records for a test, placed at odd addresses when Odd is set, so that a
// candidate which assumes alignment meets records it must not assume about.
// Our own code reaches their fields only through x87 loads and stores and
// byte copies, which accept any address.
template <class Record, std::size_t Count, bool Odd>
class TestRecords {
    static_assert(sizeof(Record) % 2 == 0, "every record of an odd-based array must start at an odd address");

public:
    Record& operator[](std::size_t i) {
        return *reinterpret_cast<Record*>(bytes_ + (Odd ? 1 : 0) + i * sizeof(Record));
    }

private:
    alignas(64) unsigned char bytes_[1 + Count * sizeof(Record)]{};
};

}  // namespace ostravine
