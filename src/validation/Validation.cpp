// The four validation tests, written once over the precision traits.
#include "validation/Validation.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/FaultGuard.h"
#include "platform/Fpu.h"
#include "validation/SweepSteps.h"
#include "validation/ValidationTraits.h"

namespace ostravine {

bool SSEAvailable = false;

void PlainControlWordHost::SelectPrecisionItem(int item) {
    if (item != precisionItem_) {
        precisionItem_ = item;
        SetPrecisionControl(PrecisionControlOfItem[item]);
    }
}

void PlainControlWordHost::SelectRoundingItem(int item) {
    if (item != roundingItem_) {
        roundingItem_ = item;
        SetRoundingControl(static_cast<std::uint8_t>(item));
    }
}

void PlainControlWordHost::Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, pauseMilliseconds_)));
}

template <class P>
bool FixedValuesTest() {
    using Record = typename P::Record;
    for (const auto& fixed : ValidationTraits<P>::FixedCases) {
        const Record x = fixed.X;
        const Record y = fixed.Y;
        Record z{};
        P::Current()(x, y, z);
        // Equality by value: a negative zero from "rmDown" matches 0.
        if (z.Re != fixed.Expected.Re || z.Im != fixed.Expected.Im) {
            return false;
        }
    }
    return true;
}

template <class P>
bool ReferenceSweepTest() {
    using Record = typename P::Record;
    using Element = typename P::Element;
    const std::vector<Element> values = SweepValues<P>();
    TestRecords<Record, 4, true> records;
    Record& x = records[0];
    Record& y = records[1];
    Record& zReference = records[2];
    Record& zCandidate = records[3];
    // Steps one coordinate in place through the values, running body() for
    // each; false as soon as a body fails.
    const auto sweep = [&values](Element& coordinate, const auto& body) {
        for (const Element& value : values) {
            std::memcpy(&coordinate, &value, sizeof(Element));
            if (!body()) {
                return false;
            }
        }
        return true;
    };
    const auto check = [&] {
        P::ReferenceCandidate(x, y, zReference);
        P::Current()(x, y, zCandidate);
        return Agrees<P>(zReference.Re, zCandidate.Re) && Agrees<P>(zReference.Im, zCandidate.Im);
    };
    // Y.Im outermost, X.Re innermost.
    return sweep(y.Im, [&] {
        return sweep(y.Re, [&] { return sweep(x.Im, [&] { return sweep(x.Re, check); }); });
    });
}

template <class P>
bool ControlWordTest(ControlWordHost& host) {
    using Record = typename P::Record;
    TestRecords<Record, 3, ValidationTraits<P>::ControlWordTestAtOddAddresses> records;
    Record& x = records[0];
    Record& y = records[1];
    Record& z = records[2];
    const int savedPrecision = host.SelectedPrecisionItem();
    const int savedRounding = host.SelectedRoundingItem();
    const auto selectSaved = [&] {
        host.SelectPrecisionItem(savedPrecision);
        host.SelectRoundingItem(savedRounding);
    };
    for (int precision = 0; precision < PrecisionItemCount; ++precision) {
        host.SelectPrecisionItem(precision);
        for (int rounding = 0; rounding < RoundingItemCount; ++rounding) {
            host.SelectRoundingItem(rounding);
            host.Repaint();
            host.Pause(ValidationPause);
            std::memset(&x, 0, sizeof(Record));
            std::memset(&y, 0, sizeof(Record));
            const std::uint16_t before = ReadControlWord();
            P::Current()(x, y, z);
            const std::uint16_t after = ReadControlWord();
            if (after != before) {
                // Undo the candidate's word first: a selection that is already
                // the saved one applies nothing, and would otherwise leave the
                // candidate's word in force under the items shown.
                LoadControlWord(before);
                selectSaved();
                return false;
            }
        }
    }
    selectSaved();
    return true;
}

namespace {

// Puts MXCSR back on every way out of the test, a fault unwinding through it
// included: on x86-64 all of our compiled floating point runs under it.
class MxcsrRestorer {
public:
    MxcsrRestorer() : saved_(GetMXCSR()) {}
    ~MxcsrRestorer() { SetMXCSR(saved_); }
    MxcsrRestorer(const MxcsrRestorer&) = delete;
    MxcsrRestorer& operator=(const MxcsrRestorer&) = delete;

private:
    std::uint32_t saved_;
};

}  // namespace

template <class P>
bool MXCSRTest() {
    using Record = typename P::Record;
    if (!SSEAvailable) {
        return true;
    }
    TestRecords<Record, 3, true> records;
    Record& x = records[0];
    Record& y = records[1];
    Record& z = records[2];
    std::memset(&x, 0, sizeof(Record));
    std::memset(&y, 0, sizeof(Record));
    const MxcsrRestorer restorer;
    // From the first load to the restore nothing but the candidate and the
    // two reads may run: no SSE arithmetic of ours in this loop.
    for (std::uint32_t i = 0; i <= 0xFFFF; ++i) {
        SetMXCSR(i & 0xFF80);
        const std::uint32_t before = GetMXCSR();
        P::Current()(x, y, z);
        const std::uint32_t after = GetMXCSR();
        if (after != before) {
            return false;
        }
    }
    return true;
}


template <class P>
bool ValidateCurrentCandidate(ControlWordHost& host) {
    // A candidate caught by a later test has already run under the earlier ones.
    const ControlStateRestorer restorer;
    try {
        return RunGuarded([&host] {
            return FixedValuesTest<P>() && ReferenceSweepTest<P>() && ControlWordTest<P>(host) && MXCSRTest<P>();
        });
    } catch (...) {
        return false;
    }
}

std::string ValidationResultLine(const std::string& name, const std::string& word, char addressDigit,
                                 bool passed) {
    std::string line;
    line.reserve(name.size() + word.size() + 10);
    line.append(name).append(1, '\t').append(word).append(1, '\t').append(1, addressDigit).append(1, '\t');
    line.append(passed ? "Passed" : "Failed");
    return line;
}

#define OSTRAVINE_VALIDATION_TESTS_OF(P)                    \
    template bool FixedValuesTest<P>();                     \
    template bool ReferenceSweepTest<P>();                  \
    template bool ControlWordTest<P>(ControlWordHost&);     \
    template bool MXCSRTest<P>();                           \
    template bool ValidateCurrentCandidate<P>(ControlWordHost&);
OSTRAVINE_VALIDATION_TESTS_OF(ExtendedPrecision)
OSTRAVINE_VALIDATION_TESTS_OF(DoublePrecision)
OSTRAVINE_VALIDATION_TESTS_OF(SinglePrecision)
#undef OSTRAVINE_VALIDATION_TESTS_OF

}  // namespace ostravine
