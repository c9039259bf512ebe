// Test candidates built in C++ around the assembly ones: they count their
// calls, record what they were given, and can be told to misbehave.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestKernels.h"
#include "kernels/Precision.h"
#include "platform/Fpu.h"
#include "validation/GuardedRecords.h"
#include "validation/Validation.h"

namespace ostravine::validationtest {

template <class P>
struct TestKernelsOf;

#define OSTRAVINE_TEST_KERNELS_FOR(P, suffix)                                           \
    template <>                                                                         \
    struct TestKernelsOf<P> {                                                           \
        static constexpr P::Function Empty = &TestEmpty_##suffix;                       \
        static constexpr P::Function Swapped = &TestSwapped_##suffix;                   \
        static constexpr P::Function Reversed = &TestReversed_##suffix;                 \
        static constexpr P::Function FixedControlWord = &TestFixedControlWord_##suffix; \
        static constexpr P::Function MxcsrFlag = &TestMxcsrFlag_##suffix;               \
        static constexpr P::Function FlushToZero = &TestFlushToZero_##suffix;           \
        static constexpr P::Function ZeroDivide = &TestZeroDivide_##suffix;             \
        static constexpr P::Function NullWrite = &TestNullWrite_##suffix;               \
        static constexpr P::Function TopMovedEmpty = &TestTopMovedEmpty_##suffix;       \
        static constexpr P::Function FreesRegisters = &TestFreesRegisters_##suffix;     \
        static constexpr P::Function Slow = &TestSlow_##suffix;                         \
    };
OSTRAVINE_TEST_KERNELS_FOR(ExtendedPrecision, Extended)
OSTRAVINE_TEST_KERNELS_FOR(DoublePrecision, Double)
OSTRAVINE_TEST_KERNELS_FOR(SinglePrecision, Single)
#undef OSTRAVINE_TEST_KERNELS_FOR

// Passes a candidate's records on to another kernel by address only: the
// records may lie at odd addresses, where binding a reference is undefined.
template <class Function, class Record>
void PassOn(Function routine, const Record* x, const Record* y, Record* z) {
    CallOnBytes(routine, reinterpret_cast<const unsigned char*>(x), reinterpret_cast<const unsigned char*>(y),
                reinterpret_cast<unsigned char*>(z));
}

// What a probe candidate saw on one call.
template <class Record>
struct ProbeCall {
    Record X, Y;
    std::uintptr_t xAddress, yAddress, zAddress;
    std::uint32_t mxcsr;
};

// A candidate of precision P that delegates to Inner, counts its calls,
// records the first RecordLimit of them, and on call FailAt (1-based, 0:
// never) writes a wrong Z or throws instead.
template <class P>
struct Probe {
    using Record = typename P::Record;
    enum class Failure { WrongResult, Throw };

    static inline typename P::Function Inner = P::ReferenceCandidate;
    static inline std::uint64_t Calls = 0;
    static inline std::uint64_t FailAt = 0;
    static inline Failure FailureKind = Failure::WrongResult;
    static inline std::size_t RecordLimit = 0;
    static inline std::vector<ProbeCall<Record>> Recorded;

    static void Reset(typename P::Function inner = P::ReferenceCandidate) {
        Inner = inner;
        Calls = 0;
        FailAt = 0;
        FailureKind = Failure::WrongResult;
        RecordLimit = 0;
        Recorded.clear();
    }

    static void KERNEL_CC Candidate(const Record& x, const Record& y, Record& z) {
        ++Calls;
        if (Recorded.size() < RecordLimit) {
            ProbeCall<Record> call;
            std::memcpy(&call.X, &x, sizeof(Record));
            std::memcpy(&call.Y, &y, sizeof(Record));
            call.xAddress = reinterpret_cast<std::uintptr_t>(&x);
            call.yAddress = reinterpret_cast<std::uintptr_t>(&y);
            call.zAddress = reinterpret_cast<std::uintptr_t>(&z);
            call.mxcsr = GetMXCSR();
            Recorded.push_back(call);
        }
        if (Calls == FailAt) {
            if (FailureKind == Failure::Throw) {
                throw std::runtime_error("probe failure");
            }
            // The value bytes only: the padding of an Extended Z is not ours.
            using Layout = RecordLayout<Record>;
            Layout::Put(reinterpret_cast<unsigned char*>(&z), Layout::ReOffset, 7);
            Layout::Put(reinterpret_cast<unsigned char*>(&z), Layout::ImOffset, 7);
            return;
        }
        PassOn(Inner, &x, &y, &z);
    }
};

// A candidate that loads a control word of its own and then runs Inner.
template <class P, std::uint16_t Word, typename P::Function Inner>
void KERNEL_CC LoadWordThen(const typename P::Record& x, const typename P::Record& y, typename P::Record& z) {
    LoadControlWord(Word);
    PassOn(Inner, &x, &y, &z);
}

// Wrong candidates built around the reference: each reads X and Y as bytes
// (they may lie at odd addresses), changes what it gets or gives, and writes
// only the value bytes of Z.
template <class P>
struct Around {
    using Record = typename P::Record;
    using Element = typename P::Element;
    using Layout = RecordLayout<Record>;

    static Record Read(const Record* r) {
        Record copy;
        std::memset(&copy, 0, sizeof copy);
        copy.Re = Layout::Get(reinterpret_cast<const unsigned char*>(r), Layout::ReOffset);
        copy.Im = Layout::Get(reinterpret_cast<const unsigned char*>(r), Layout::ImOffset);
        return copy;
    }
    static void Write(Record* z, const Record& value) {
        Layout::Put(reinterpret_cast<unsigned char*>(z), Layout::ReOffset, value.Re);
        Layout::Put(reinterpret_cast<unsigned char*>(z), Layout::ImOffset, value.Im);
    }
    static Record Reference(const Record& x, const Record& y) {
        Record z;
        std::memset(&z, 0, sizeof z);
        P::ReferenceCandidate(x, y, z);
        return z;
    }
    static Element Flushed(Element value) {
        return std::fpclassify(value) == FP_SUBNORMAL ? (std::signbit(value) ? -Element(0) : Element(0)) : value;
    }
    static Element DefaultNaN() {
        // The x87's own NaN: negative, quiet, no payload.
        return -std::numeric_limits<Element>::quiet_NaN();
    }

    // Denormal inputs and results become zeros.
    static void KERNEL_CC FlushesDenormals(const Record& x, const Record& y, Record& z) {
        Record a = Read(&x), b = Read(&y);
        a.Re = Flushed(a.Re), a.Im = Flushed(a.Im), b.Re = Flushed(b.Re), b.Im = Flushed(b.Im);
        Record r = Reference(a, b);
        r.Re = Flushed(r.Re), r.Im = Flushed(r.Im);
        Write(&z, r);
    }
    // Every zero result is stored as +0.
    static void KERNEL_CC PositiveZeros(const Record& x, const Record& y, Record& z) {
        Record r = Reference(Read(&x), Read(&y));
        if (std::fpclassify(r.Re) == FP_ZERO) r.Re = 0;
        if (std::fpclassify(r.Im) == FP_ZERO) r.Im = 0;
        Write(&z, r);
    }
    // A NaN input gives the default NaN instead of itself.
    static void KERNEL_CC DefaultNaNs(const Record& x, const Record& y, Record& z) {
        const Record a = Read(&x), b = Read(&y);
        Record r = Reference(a, b);
        if (std::isnan(a.Re) || std::isnan(b.Re)) r.Re = DefaultNaN();
        if (std::isnan(a.Im) || std::isnan(b.Im)) r.Im = DefaultNaN();
        Write(&z, r);
    }
    // Re and Im exchanged, but only when X.Re is negative.
    static void KERNEL_CC SwapsWhenNegative(const Record& x, const Record& y, Record& z) {
        Record r = Reference(Read(&x), Read(&y));
        if (std::signbit(Read(&x).Re)) std::swap(r.Re, r.Im);
        Write(&z, r);
    }
};

// The binade (LowestBinade..HighestBinade) of a value given by its bytes,
// or none for zeros, infinities and NaNs; read from the bits alone, so that
// a candidate may ask it under any settings.
template <class Element>
std::optional<int> BinadeOfBytes(const unsigned char* bytes) {
    using L = std::numeric_limits<Element>;
    constexpr int bias = L::max_exponent - 1;
    std::uint64_t significand = 0;
    int biased = 0;
    if constexpr (sizeof(Element) == 4) {
        std::uint32_t bits;
        std::memcpy(&bits, bytes, 4);
        significand = bits & 0x7FFFFFu;
        biased = static_cast<int>((bits >> 23) & 0xFF);
    } else if constexpr (L::digits == 53) {
        std::uint64_t bits;
        std::memcpy(&bits, bytes, 8);
        significand = bits & 0xFFFFFFFFFFFFFull;
        biased = static_cast<int>((bits >> 52) & 0x7FF);
    } else {
        std::uint16_t exponent;
        std::memcpy(&significand, bytes, 8);
        std::memcpy(&exponent, bytes + 8, 2);
        biased = exponent & 0x7FFF;
        if (biased != 0) significand &= ~(1ull << 63);
    }
    if (biased == 2 * bias + 1) return std::nullopt;
    if (biased != 0) return biased - bias;
    if (significand == 0) return std::nullopt;
    int top = 63;
    while ((significand >> top) == 0) --top;
    return L::min_exponent - L::digits + top;
}

// Wrong candidates around the reference whose error lies in one binade of
// results alone, as a hand-written fast path might have it: one ulp off
// (the last bit of the part flipped), or rounded toward zero instead of
// under the setting. The binade is a template argument, or for OneUlpOff
// the variable Binade that a test sets.
template <class P>
struct InOneBinade {
    using Record = typename P::Record;
    using Element = typename P::Element;
    using Layout = RecordLayout<Record>;
    static inline int Binade = 0;

    static void FlipIn(int binade, unsigned char* z) {
        for (const std::size_t offset : {Layout::ReOffset, Layout::ImOffset}) {
            if (BinadeOfBytes<Element>(z + offset) == binade) z[offset] ^= 1;
        }
    }
    template <int B>
    static void KERNEL_CC OneUlpOffIn(const Record& x, const Record& y, Record& z) {
        PassOn(P::ReferenceCandidate, &x, &y, &z);
        FlipIn(B, reinterpret_cast<unsigned char*>(&z));
    }
    static void KERNEL_CC OneUlpOff(const Record& x, const Record& y, Record& z) {
        PassOn(P::ReferenceCandidate, &x, &y, &z);
        FlipIn(Binade, reinterpret_cast<unsigned char*>(&z));
    }
    template <int B>
    static void KERNEL_CC TruncatesIn(const Record& x, const Record& y, Record& z) {
        PassOn(P::ReferenceCandidate, &x, &y, &z);
        unsigned char* const bytes = reinterpret_cast<unsigned char*>(&z);
        alignas(Record) unsigned char truncated[sizeof(Record)];
        bool done = false;
        for (const std::size_t offset : {Layout::ReOffset, Layout::ImOffset}) {
            if (BinadeOfBytes<Element>(bytes + offset) != B) continue;
            if (!done) {
                const std::uint16_t word = ReadControlWord();
                LoadControlWord(word | RoundingControlMask);
                PassOn(P::ReferenceCandidate, &x, &y, reinterpret_cast<Record*>(truncated));
                LoadControlWord(word);
                done = true;
            }
            std::memcpy(bytes + offset, truncated + offset, Layout::Value);
        }
    }
};

// The plain host, remembering every combination it was asked to show and
// the control word in force at that moment.
class RecordingHost : public PlainControlWordHost {
public:
    struct Shown {
        int precisionItem, roundingItem;
        std::uint16_t controlWord;
    };
    RecordingHost() : PlainControlWordHost(0) {}
    void Repaint() override { shown.push_back({SelectedPrecisionItem(), SelectedRoundingItem(), ReadControlWord()}); }
    void Pause(int milliseconds) override {
        pauses.push_back(milliseconds);
        PlainControlWordHost::Pause(milliseconds);
    }
    std::vector<Shown> shown;
    std::vector<int> pauses;
};

// The control word bits the precision and rounding items stand for.
inline std::uint16_t FieldsOfItems(int precisionItem, int roundingItem) {
    return static_cast<std::uint16_t>((PrecisionControlOfItem[precisionItem] << 8) | (roundingItem << 10));
}
inline constexpr std::uint16_t FieldBits = PrecisionControlMask | RoundingControlMask;

// The test a reason names: the part before its first comma.
inline std::string TestOf(const std::string& reason) { return reason.substr(0, reason.find(',')); }

}  // namespace ostravine::validationtest
