// The validation tests, written once over the precision traits, on guarded
// records, and the table that orders them.
#include "validation/Validation.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kernels/CandidateCall.h"
#include "platform/CallArea.h"
#include "platform/Errors.h"
#include "platform/FaultGuard.h"
#include "platform/Fpu.h"
#include "validation/GuardedRecords.h"
#include "validation/StrictCases.h"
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

namespace {

// ---- Texts of a reason ----

std::string Hex(std::uint64_t value, int digits) {
    char text[20];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// "Extended/rmNearest": the items a control word stands for.
std::string SettingText(std::uint16_t word) {
    static constexpr const char* Precisions[] = {"Single", "precision control 1", "Double", "Extended"};
    static constexpr const char* Roundings[] = {"rmNearest", "rmDown", "rmUp", "rmTruncate"};
    return std::string(Precisions[(word & PrecisionControlMask) >> 8]) + "/" +
           Roundings[(word & RoundingControlMask) >> 10];
}

// "-2 [C000000000000000]": the value as a number, then its bytes from the
// most significant down.
template <class Element>
std::string ElementText(const unsigned char* bytes) {
    constexpr std::size_t size = ValueBytes<Element>;
    std::string hex;
    for (std::size_t i = size; i-- > 0;) hex += Hex(bytes[i], 2);
    Element value;
    std::memset(&value, 0, sizeof value);
    std::memcpy(&value, bytes, size);
    char number[64];
    {
        // The formatting may compute on the x87 (always for Extended, for
        // everything in the 32-bit build): never under a run's unmasked
        // exceptions or shortened precision.
        // As many digits as tell every value of the type apart; widening
        // to long double is exact, so the text is the value's own.
        const ControlWordScope masked(AllMaskedControlWord);
        std::snprintf(number, sizeof number, "%.*Lg", std::numeric_limits<Element>::max_digits10,
                      static_cast<long double>(value));
    }
    return std::string(number) + " [" + hex + "]";
}

template <class Record>
std::string RecordText(const unsigned char* record) {
    using L = RecordLayout<Record>;
    return "(" + ElementText<typename L::Element>(record + L::ReOffset) + ", " +
           ElementText<typename L::Element>(record + L::ImOffset) + ")";
}

// ---- The records and what the tests are doing ----

// Odd records end one byte short of their guard pages. The outputs of an odd
// set sit a further half line and line and a half short, so that within a
// page they share no bytes' positions with the inputs (nor with each other):
// a load whose address matches a recent store's in its last twelve bits
// waits for that store, which would slow every check of the sweep.
template <class P>
struct RecordSet {
    explicit RecordSet(bool odd) : x(odd), y(odd), z(odd ? 1 + 32 : 0), reference(odd ? 1 + 96 : 64) {}
    explicit RecordSet(const Placement& placement) : x(placement), y(placement), z(placement), reference(64) {}
    GuardedInput<typename P::Record> x, y;
    GuardedOutput<typename P::Record> z, reference;
};

// Where the strict test places X, Y and Z in turn: against a guard page on
// either side, so that a read before or after an input and a store before
// or after Z fault, and at every alignment that an aligned fast path could
// take (a page start is 64-byte aligned), and at odd addresses.
constexpr Placement StrictPlacements[] = {
    // clang-format off
    {Placement::Side::AgainstEnd, 0, "records against a guard page after them"},
    {Placement::Side::AgainstStart, 0, "records 64-byte aligned against a guard page before them"},
    {Placement::Side::AgainstStart, 1, "records at odd addresses against a guard page before them"},
    {Placement::Side::AgainstStart, 32, "records 32-byte aligned, not 64"},
    {Placement::Side::AgainstStart, 16, "records 16-byte aligned, not 32"},
    {Placement::Side::AgainstStart, 8, "records 8-byte aligned, not 16"},
    {Placement::Side::AgainstEnd, 1, "records at odd addresses against a guard page after them"},
    // clang-format on
};

// "invalid operation (IE), overflow (OE)"
std::string ExceptionsText(std::uint16_t flags) {
    static constexpr const char* Names[] = {"invalid operation (IE)", "denormal operand (DE)", "zero divide (ZE)",
                                            "overflow (OE)",          "underflow (UE)",        "precision (PE)"};
    std::string text;
    for (int bit = 0; bit < 6; ++bit) {
        if (flags & (1u << bit)) text += (text.empty() ? "" : ", ") + std::string(Names[bit]);
    }
    return text.empty() ? "nothing" : text;
}

// The candidate through the trampoline; the reference, ours, directly.
template <class P>
void Call(typename P::Function routine, const RecordSet<P>& records, const GuardedOutput<typename P::Record>& z) {
    CallCandidate(routine, records.x.Guarded(), records.y.Guarded(), z.Bytes());
}
template <class P>
void CallReference(const RecordSet<P>& records, const GuardedOutput<typename P::Record>& z) {
    CallOnBytes(P::ReferenceCandidate, records.x.Guarded(), records.y.Guarded(), z.Bytes());
}

// The records of one validation, and the test, setting and records of the
// call in progress, so that a fault can be told in full after it unwound.
template <class P>
class Session {
public:
    using Record = typename P::Record;
    using Element = typename P::Element;
    using Layout = RecordLayout<Record>;

    Session() : odd_(true), flush_(false), shared_(0) {}

    // The sweep's X records and the one of the check under way, kept here
    // so that a fault can still tell the X of the check it ended once it has
    // unwound the sweep.
    const GuardedInput<Record>& BeginSweep(std::size_t count) {
        sweepX_ = std::make_unique<GuardedInput<Record>>(true, count);
        sweepRecord = 0;
        inSweep_ = true;
        return *sweepX_;
    }
    std::size_t sweepRecord = 0;

    // The X and Y records of a batch of checks, and the one under way, for
    // the same reason.
    void BeginBatch(const GuardedInput<Record>& xs, const GuardedInput<Record>& ys) {
        batchX_ = &xs;
        batchY_ = &ys;
        batchRecord = 0;
    }
    void EndBatch() { batchX_ = batchY_ = nullptr; }
    std::size_t batchRecord = 0;

    // The test under way, whose name opens every reason it gives.
    void StartTest(const char* test) { test_ = test; }
    // The calls of the candidate whose outcome the tests judged.
    std::uint64_t checks = 0;

    RecordSet<P>& Begin(bool odd, std::uint16_t word) {
        EndBatch();
        masked_ = false;
        word_ = word;
        inSweep_ = false;
        where_ = nullptr;
        current_ = odd ? &odd_ : &flush_;
        currentZ_ = &current_->z;
        return *current_;
    }
    RecordSet<P>& BeginPlaced(const Placement& placement, std::uint16_t word) {
        placed_ = std::make_unique<RecordSet<P>>(placement);
        EndBatch();
        masked_ = false;
        word_ = word;
        inSweep_ = false;
        where_ = placement.text;
        current_ = placed_.get();
        currentZ_ = &current_->z;
        return *current_;
    }
    // A writable record that stands for an input and Z at once; what the
    // call shares is told in the reason.
    const GuardedOutput<Record>& Shared() const { return shared_; }
    void SetSharing(const char* sharing, const GuardedOutput<Record>* z) {
        where_ = sharing;
        currentZ_ = z != nullptr ? z : &current_->z;
    }
    void SetWord(std::uint16_t word) { word_ = word; }
    // The settings with every exception masked: the word alone does not
    // tell it, since a reason names only its precision and rounding.
    void SetMasked(bool masked) { masked_ = masked; }

    void SetInputs(const Element& xRe, const Element& xIm, const Element& yRe, const Element& yIm) {
        Layout::Put(current_->x.Writable(), Layout::ReOffset, xRe);
        Layout::Put(current_->x.Writable(), Layout::ImOffset, xIm);
        Layout::Put(current_->y.Writable(), Layout::ReOffset, yRe);
        Layout::Put(current_->y.Writable(), Layout::ImOffset, yIm);
    }

    // "Test, setting: X = (..), Y = (..)"
    std::string Context() const {
        std::string text = std::string(test_ != nullptr ? test_ : "Validation") + ", " + SettingText(word_);
        if (batchX_ != nullptr) {
            text += ": X = " + RecordText<Record>(batchX_->Writable(batchRecord)) +
                    ", Y = " + RecordText<Record>(batchY_->Writable(batchRecord));
        } else if (current_ != nullptr) {
            const unsigned char* x = inSweep_ ? sweepX_->Writable(sweepRecord) : current_->x.Writable();
            text += ": X = " + RecordText<Record>(x) + ", Y = " + RecordText<Record>(current_->y.Writable());
        }
        std::string where = where_ != nullptr ? where_ : "";
        if (masked_) where += (where.empty() ? "" : ", ") + std::string("every exception masked");
        if (!where.empty()) text += " (" + where + ")";
        return text;
    }

    bool Fail(const std::string& what) {
        reason = Context() + ": " + what;
        return false;
    }
    bool FailWithResult(const unsigned char* z, const std::string& expected) {
        return Fail("Z = " + RecordText<Record>(z) + ", expected " + expected);
    }

    // After a call of the candidate: the x87 state, then the canaries of Z.
    // False with the reason when either is wrong; the x87 is then cleaned
    // before anything of ours could meet a pending exception.
    bool CallLeftStateClean() {
        const X87State state = ReadX87State();
        const std::uint16_t expected = word_ | ReservedControlBit;
        const std::uint16_t pending = UnmaskedPendingExceptions(state.statusWord, word_);
        if (state.controlWord != expected || state.tagWord != AllRegistersEmpty || pending != 0) {
            ReinitialiseFpu(word_);
            return Fail(X87StateText(state, expected, pending));
        }
        return ZIntact();
    }
    bool ZIntact() {
        if (!currentZ_->Intact()) {
            const std::string bytes = BytesAroundZ();
            currentZ_->Refill();
            return Fail("wrote outside Z.Re and Z.Im: bytes near Z are " + bytes);
        }
        return true;
    }

    static std::string X87StateText(const X87State& state, std::uint16_t expected, std::uint16_t pending) {
        std::string text;
        const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
        if (state.controlWord != expected) {
            add("control word " + Hex(expected, 4) + " loaded, " + Hex(state.controlWord, 4) + " after the call");
        }
        if (state.tagWord != AllRegistersEmpty) {
            const int full = FullRegisterCount(state.tagWord);
            add(std::to_string(full) + (full == 1 ? " x87 register" : " x87 registers") + " left full (tag word " +
                TagWordText(state.tagWord, state.statusWord) + ")");
        }
        if (pending != 0) {
            add("unmasked x87 exception left pending (status word " + StatusWordText(state.statusWord) + ")");
        }
        return text;
    }

    std::string BytesAroundZ() const {
        const unsigned char* z = currentZ_->Bytes();
        std::string text;
        const unsigned char* const end = z + sizeof(Record) + currentZ_->Tail();
        for (const unsigned char* b = z - currentZ_->Before(); b < end; ++b) {
            text += (b == z ? "[" : "") + Hex(*b, 2) + (b == z + sizeof(Record) - 1 ? "]" : "") + " ";
        }
        text.pop_back();
        return text;
    }

    std::string reason;

private:
    RecordSet<P> odd_, flush_;
    std::unique_ptr<RecordSet<P>> placed_;
    GuardedOutput<Record> shared_;
    RecordSet<P>* current_ = nullptr;
    const GuardedOutput<Record>* currentZ_ = nullptr;
    const char* where_ = nullptr;
    std::unique_ptr<GuardedInput<Record>> sweepX_;
    bool inSweep_ = false;
    const GuardedInput<Record>* batchX_ = nullptr;
    const GuardedInput<Record>* batchY_ = nullptr;
    bool masked_ = false;
    const char* test_ = nullptr;
    std::uint16_t word_ = 0;
};

// ---- The tests ----

template <class P>
bool FixedValuesIn(ControlWordHost&, Session<P>& session) {
    using Record = typename P::Record;
    using Layout = RecordLayout<Record>;
    RecordSet<P>& records = session.Begin(false, ReadControlWord());
    for (const auto& fixed : ValidationTraits<P>::FixedCases) {
        session.SetInputs(fixed.X.Re, fixed.X.Im, fixed.Y.Re, fixed.Y.Im);
        records.z.Poison();
        ++session.checks;
        Call<P>(P::Current(), records, records.z);
        if (!session.CallLeftStateClean()) return false;
        // Equality by value: a negative zero from "rmDown" matches 0.
        const unsigned char* z = records.z.Bytes();
        if (Layout::Get(z, Layout::ReOffset) != fixed.Expected.Re ||
            Layout::Get(z, Layout::ImOffset) != fixed.Expected.Im) {
            unsigned char expected[sizeof(Record)] = {};
            Layout::Put(expected, Layout::ReOffset, fixed.Expected.Re);
            Layout::Put(expected, Layout::ImOffset, fixed.Expected.Im);
            return session.FailWithResult(z, RecordText<Record>(expected));
        }
    }
    return true;
}

// The reference's differences of every two sweep values under the word
// loaded, at [b * n + a] for values[a] - values[b]: a part of a complex
// difference depends on that part of X and of Y alone, so n * n calls of the
// reference give its result for every one of the sweep's n^4 checks, where
// calling it at each check cost as much as the candidate's call.
template <class P>
struct SweepReference {
    std::vector<typename P::Element> re, im;
};

template <class P>
SweepReference<P> SweepDifferences(const std::vector<typename P::Element>& values, RecordSet<P>& records) {
    using Layout = RecordLayout<typename P::Record>;
    const std::size_t n = values.size();
    SweepReference<P> table{std::vector<typename P::Element>(n * n), std::vector<typename P::Element>(n * n)};
    unsigned char* const x = records.x.Writable();
    unsigned char* const y = records.y.Writable();
    unsigned char* const z = records.reference.Bytes();
    for (std::size_t b = 0; b < n; ++b) {
        Layout::Put(y, Layout::ReOffset, values[b]);
        Layout::Put(y, Layout::ImOffset, values[b]);
        for (std::size_t a = 0; a < n; ++a) {
            Layout::Put(x, Layout::ReOffset, values[a]);
            Layout::Put(x, Layout::ImOffset, values[a]);
            CallReference<P>(records, records.reference);
            table.re[b * n + a] = Layout::Get(z, Layout::ReOffset);
            table.im[b * n + a] = Layout::Get(z, Layout::ImOffset);
        }
    }
    return table;
}

// One run of the innermost coordinate, X.Re, through the values: the hot
// loop of the whole validation, kept flat so that what it needs stays in
// registers across the kernel calls, which the compiler cannot see into.
// The row's X records are the n from first on, one per value of X.Re;
// reference holds the reference's Z.Re for each, referenceIm its Z.Im.
// Returns the index of the first check whose control word or result is
// wrong, or n; *wordChanged tells which. *record follows the checks.
template <class P>
[[gnu::noinline]] std::size_t SweepRow(const GuardedInput<typename P::Record>& xs, std::size_t first, std::size_t n,
                                       const unsigned char* y, const typename P::Element* reference,
                                       const typename P::Element& referenceIm, unsigned char* candidate,
                                       std::uint16_t loaded, std::size_t* record, bool* wordChanged) {
    using Record = typename P::Record;
    using Layout = RecordLayout<Record>;
    const unsigned char* x = xs.Guarded(first);
    LandWith(loaded, MxcsrAvailable() ? GetMXCSR() : 0);
    for (std::size_t i = 0; i < n; ++i, x += GuardedInput<Record>::Stride) {
        *record = first + i;  // for a fault: which X it met
        CallCandidateInState(P::Current(), x, y, candidate);
        std::uint16_t word;
        // Inline and without a memory clobber: a call, or a clobber that
        // makes every pointer be fetched again, would cost more than the check.
        asm volatile("fnstcw %0" : "=m"(word));
        if (word != loaded) {
            *wordChanged = true;
            return i;
        }
        if (!Agrees<P>(reinterpret_cast<const unsigned char*>(&reference[i]), candidate + Layout::ReOffset) ||
            !Agrees<P>(reinterpret_cast<const unsigned char*>(&referenceIm), candidate + Layout::ImOffset)) {
            return i;
        }
    }
    return n;
}

template <class P>
bool ReferenceSweepIn(ControlWordHost&, Session<P>& session) {
    using Record = typename P::Record;
    using Element = typename P::Element;
    using Layout = RecordLayout<Record>;
    const std::vector<Element> values = SweepValues<P>();
    const std::size_t n = values.size();
    const std::uint16_t loaded = ReadControlWord();
    RecordSet<P>& records = session.Begin(true, loaded);
    const SweepReference<P> differences = SweepDifferences<P>(values, records);
    // One X record per pair of X.Im and X.Re, all written before the first
    // call: the kernels read X through the read-only view of pages we write
    // through another view, and a line written through one view and then
    // read through the other is fetched again, as if it had left the cache.
    // Rewriting X.Im between rows did that at nearly every check.
    const GuardedInput<Record>& xs = session.BeginSweep(n * n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            Layout::Put(xs.Writable(k * n + i), Layout::ReOffset, values[i]);
            Layout::Put(xs.Writable(k * n + i), Layout::ImOffset, values[k]);
        }
    }
    unsigned char* const y = records.y.Writable();
    const unsigned char* const yGuarded = records.y.Guarded();
    unsigned char* const zCandidate = records.z.Bytes();
    // Y.Im outermost, then Y.Re, X.Im, and X.Re innermost.
    for (std::size_t jIm = 0; jIm < n; ++jIm) {
        Layout::Put(y, Layout::ImOffset, values[jIm]);
        for (std::size_t jRe = 0; jRe < n; ++jRe) {
            Layout::Put(y, Layout::ReOffset, values[jRe]);
            const Element* const reference = &differences.re[jRe * n];
            for (std::size_t k = 0; k < n; ++k) {
                bool wordChanged = false;
                const std::size_t end = SweepRow<P>(xs, k * n, n, yGuarded, reference, differences.im[jIm * n + k],
                                                    zCandidate, loaded, &session.sweepRecord, &wordChanged);
                session.checks += end == n ? n : end + 1;
                if (end == n) continue;
                if (wordChanged) return session.CallLeftStateClean();
                unsigned char* const zReference = records.reference.Bytes();
                Layout::Put(zReference, Layout::ReOffset, reference[end]);
                Layout::Put(zReference, Layout::ImOffset, differences.im[jIm * n + k]);
                return session.FailWithResult(
                    records.z.Bytes(),
                    RecordText<Record>(zReference) + " within " +
                        ElementText<Element>(reinterpret_cast<const unsigned char*>(&ValidationTraits<P>::Tolerance)));
            }
        }
    }
    // A register left full stays full, a pending exception pending and a
    // broken canary broken: once at the end sees them all.
    return session.CallLeftStateClean();
}

template <class P>
bool ControlWordIn(ControlWordHost& host, Session<P>& session) {
    RecordSet<P>& records = session.Begin(ValidationTraits<P>::ControlWordTestAtOddAddresses, ReadControlWord());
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
            session.SetInputs(0, 0, 0, 0);
            // The word of the combination under test, as the groups show it.
            const std::uint16_t loaded =
                SettingsWord(PrecisionControlOfItem[precision], static_cast<std::uint8_t>(rounding));
            LoadControlWord(loaded);
            session.SetWord(loaded);
            ++session.checks;
            Call<P>(P::Current(), records, records.z);
            if (!session.CallLeftStateClean()) {
                // The word is the combination's again; a selection that is
                // already the saved one applies nothing, so the items shown
                // and the word agree either way.
                selectSaved();
                return false;
            }
        }
    }
    selectSaved();
    return true;
}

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

// What one call of the candidate under an MXCSR value found.
enum class MxcsrCall { Unchanged, Changed, StateWrong };

// One call under mxcsr; when the call changed MXCSR, *loaded and *found say
// how, and when it left the x87 or Z wrong, the session has the reason.
// Nothing but the candidate and the checks may run from the load on: no SSE
// arithmetic of ours here.
template <class P>
MxcsrCall CallUnderMxcsr(Session<P>& session, RecordSet<P>& records, std::uint32_t mxcsr, std::uint32_t* loaded,
                         std::uint32_t* found) {
    SetMXCSR(mxcsr);
    const std::uint32_t before = GetMXCSR();
    ++session.checks;
    Call<P>(P::Current(), records, records.z);
    const std::uint32_t after = GetMXCSR();
    if (!session.CallLeftStateClean()) return MxcsrCall::StateWrong;
    if (after == before) return MxcsrCall::Unchanged;
    *loaded = before;
    *found = after;
    return MxcsrCall::Changed;
}

template <class P>
bool MxcsrIn(ControlWordHost&, Session<P>& session) {
    if (!SSEAvailable) {
        return true;
    }
    RecordSet<P>& records = session.Begin(true, ReadControlWord());
    session.SetInputs(0, 0, 0, 0);
    MxcsrCall outcome = MxcsrCall::Unchanged;
    std::uint32_t loaded = 0, found = 0;
    {
        const MxcsrRestorer restorer;
        for (std::uint32_t i = 0; i <= 0xFFFF && outcome == MxcsrCall::Unchanged; ++i) {
            outcome = CallUnderMxcsr(session, records, i & 0xFF80, &loaded, &found);
        }
    }
    if (outcome == MxcsrCall::StateWrong) return false;
    if (outcome == MxcsrCall::Changed) {
        return session.Fail("MXCSR " + Hex(loaded, 8) + " loaded, " + Hex(found, 8) + " after the call");
    }
    // Then under each of the twelve x87 settings, every combination of the
    // control bits with the six flags clear and with them set (a candidate
    // may change MXCSR only under some x87 settings, or clear flags it
    // finds), each once.
    const std::uint16_t found87 = ReadControlWord() & ~ReservedControlBit;
    {
        const MxcsrRestorer restorer;
        for (const std::uint8_t precision : PrecisionControlOfItem) {
            for (std::uint8_t rounding = 0; rounding < RoundingItemCount && outcome == MxcsrCall::Unchanged;
                 ++rounding) {
                const std::uint16_t word = SettingsWord(precision, rounding);
                LoadControlWord(word);
                session.SetWord(word);
                for (std::uint32_t control = 0; control < 512 && outcome == MxcsrCall::Unchanged; ++control) {
                    for (const std::uint32_t flags : {0x00u, 0x3Fu}) {
                        outcome = CallUnderMxcsr(session, records, (control << 7) | flags, &loaded, &found);
                        if (outcome != MxcsrCall::Unchanged) break;
                    }
                }
            }
            if (outcome != MxcsrCall::Unchanged) break;
        }
    }
    if (outcome == MxcsrCall::StateWrong) return false;
    if (outcome == MxcsrCall::Changed) {
        return session.Fail("MXCSR " + MxcsrText(loaded) + " loaded, " + MxcsrText(found) + " after the call");
    }
    LoadControlWord(found87);
    session.SetWord(found87);
    return true;
}

// The candidate on a pair on which the reference raises an unmasked
// exception under the word loaded: it must raise too, one of the kinds the
// reference raises, in the call or left pending for the caller's next x87
// instruction. Its results do not count. Any other fault leaves as it came.
template <class P>
bool RaisesAsTheReference(Session<P>& session, RecordSet<P>& records, std::uint16_t word, std::uint16_t expected) {
    std::uint16_t raised = 0;
    records.z.Poison();
    ++session.checks;
    try {
        Call<P>(P::Current(), records, records.z);
        const X87State state = ReadX87State();
        raised = UnmaskedPendingExceptions(state.statusWord, word);
        ReinitialiseFpu(word);
        if (state.controlWord != (word | ReservedControlBit)) {
            return session.Fail(Session<P>::X87StateText(state, word | ReservedControlBit, 0));
        }
    } catch (const CandidateFault& fault) {
        const FaultRecord& record = fault.Record();
        // Only the x87's own exception is the reference's kind.
        if (fault.DidNotReturn() || !IsFloatingPointKind(record.Kind) || record.TrapNumber == 19 || !record.HasFpuState)
            throw;
        raised = UnmaskedPendingExceptions(record.StatusWord, word);
    }
    if (!session.ZIntact()) return false;
    if (raised == 0 || (raised & ~expected) != 0) {
        return session.Fail("the reference raises " + ExceptionsText(expected) + " here, the candidate raised " +
                            ExceptionsText(raised));
    }
    return true;
}

// Which unmasked exceptions the reference raises on the inputs in place,
// under word: computed with everything masked, so that nothing faults.
template <class P>
std::uint16_t ReferenceRaises(const unsigned char* x, const unsigned char* y, unsigned char* z, std::uint16_t word) {
    LoadControlWord(word | ExceptionMaskBits);
    ClearFpuExceptions();
    CallOnBytes(P::ReferenceCandidate, x, y, z);
    const std::uint16_t raised = UnmaskedPendingExceptions(ReadStatusWord(), word);
    ClearFpuExceptions();
    LoadControlWord(word);
    return raised;
}

// The two values only: the padding of an Extended record holds the canary.
template <class P>
void CopyValues(const unsigned char* from, unsigned char* to) {
    using Layout = RecordLayout<typename P::Record>;
    std::memcpy(to + Layout::ReOffset, from + Layout::ReOffset, Layout::Value);
    std::memcpy(to + Layout::ImOffset, from + Layout::ImOffset, Layout::Value);
}

template <class P>
bool SameBits(const unsigned char* a, const unsigned char* b) {
    using Layout = RecordLayout<typename P::Record>;
    return std::memcmp(a + Layout::ReOffset, b + Layout::ReOffset, Layout::Value) == 0 &&
           std::memcmp(a + Layout::ImOffset, b + Layout::ImOffset, Layout::Value) == 0;
}

// Whether a part's bytes hold a NaN (for Extended one with its integer bit
// set: a pseudo-NaN is an invalid operand, not a NaN), and the same NaN
// quieted, as the x87 quiets a signalling one it meets.
template <class Element>
struct NaNBits;
template <>
struct NaNBits<float> {
    static bool Is(const unsigned char* b) {
        std::uint32_t bits;
        std::memcpy(&bits, b, 4);
        return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x7FFFFFu) != 0;
    }
    static constexpr std::size_t QuietByte = 2;
    static constexpr unsigned char QuietBit = 0x40;
};
template <>
struct NaNBits<double> {
    static bool Is(const unsigned char* b) {
        std::uint64_t bits;
        std::memcpy(&bits, b, 8);
        return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (bits & 0xFFFFFFFFFFFFFull) != 0;
    }
    static constexpr std::size_t QuietByte = 6;
    static constexpr unsigned char QuietBit = 0x08;
};
template <>
struct NaNBits<long double> {
    static bool Is(const unsigned char* b) {
        std::uint64_t significand;
        std::uint16_t exponent;
        std::memcpy(&significand, b, 8);
        std::memcpy(&exponent, b + 8, 2);
        return (exponent & 0x7FFF) == 0x7FFF && (significand >> 63) != 0 && (significand << 1) != 0;
    }
    static constexpr std::size_t QuietByte = 7;
    static constexpr unsigned char QuietBit = 0x40;
};

// One part of Z under masked exceptions: the reference's bits, except that
// where both operands are NaNs the NaN of either, quieted, will do. Which
// one the x87 keeps depends on the sequence, not only on the values: loaded
// from memory by FSUB, a signalling NaN gives way to a quiet one in the
// register, while two loaded registers give the NaN with the larger
// significand. The shipped RegtSubQMVIA32_2 (Double), which loads all four
// operands first, keeps the other NaN than the reference on some such pairs;
// under the settings the workbench offers, which unmask the invalid
// operation, the call faults on each of them either way.
template <class P>
bool PartAgreesMasked(const unsigned char* x, const unsigned char* y, const unsigned char* reference,
                      const unsigned char* candidate) {
    using Element = typename P::Element;
    using N = NaNBits<Element>;
    constexpr std::size_t size = ValueBytes<Element>;
    if (std::memcmp(reference, candidate, size) == 0) return true;
    if (!N::Is(x) || !N::Is(y)) return false;
    for (const unsigned char* operand : {x, y}) {
        unsigned char quieted[size];
        std::memcpy(quieted, operand, size);
        quieted[N::QuietByte] |= N::QuietBit;
        if (std::memcmp(quieted, candidate, size) == 0) return true;
    }
    return false;
}

// The candidate on the inputs in place with every exception masked, where
// the reference raises an unmasked exception under word: now the call
// completes, so Z must be the reference's (see PartAgreesMasked). The
// sticky flags are not compared: no setting a user can choose masks what
// they would show, and a correct candidate that restores its saved x87
// state with FXRSTOR after the work leaves none.
template <class P>
bool MatchesTheReferenceMasked(Session<P>& session, RecordSet<P>& records, std::uint16_t word) {
    using Layout = RecordLayout<typename P::Record>;
    const std::uint16_t masked = word | ExceptionMaskBits;
    session.SetWord(masked);
    session.SetMasked(true);
    const unsigned char* const x = records.x.Guarded();
    const unsigned char* const y = records.y.Guarded();
    unsigned char* const reference = records.reference.Bytes();
    LoadControlWord(masked);
    ClearFpuExceptions();
    CallOnBytes(P::ReferenceCandidate, x, y, reference);
    ClearFpuExceptions();
    records.z.Poison();
    ++session.checks;
    Call<P>(P::Current(), records, records.z);
    if (!session.CallLeftStateClean()) return false;
    ClearFpuExceptions();
    LoadControlWord(word);
    const unsigned char* const z = records.z.Bytes();
    for (const std::size_t offset : {Layout::ReOffset, Layout::ImOffset}) {
        if (!PartAgreesMasked<P>(x + offset, y + offset, reference + offset, z + offset)) {
            return session.FailWithResult(z, RecordText<typename P::Record>(reference));
        }
    }
    session.SetWord(word);
    session.SetMasked(false);
    return true;
}

// The SignallingNaNPairs under all twelve settings, two a check: the
// candidate must raise where the reference does, and with every exception
// masked give its Z.
template <class P>
bool SignallingNaNsIn(Session<P>& session) {
    using Element = typename P::Element;
    const std::vector<StrictPair<Element>> pairs = SignallingNaNPairs<P>();
    RecordSet<P>& records = session.Begin(false, ReadControlWord());
    for (const std::uint8_t precision : PrecisionControlOfItem) {
        for (std::uint8_t rounding = 0; rounding < RoundingItemCount; ++rounding) {
            const std::uint16_t word = SettingsWord(precision, rounding);
            session.SetWord(word);
            for (std::size_t k = 0; 2 * k < pairs.size(); ++k) {
                const StrictPair<Element>& re = pairs[2 * k];
                const StrictPair<Element>& im = pairs[std::min(2 * k + 1, pairs.size() - 1)];
                session.SetInputs(re.First, im.First, re.Second, im.Second);
                const std::uint16_t raised =
                    ReferenceRaises<P>(records.x.Guarded(), records.y.Guarded(), records.reference.Bytes(), word);
                if (raised != 0) {
                    if (!RaisesAsTheReference(session, records, word, raised)) return false;
                    if (!MatchesTheReferenceMasked(session, records, word)) return false;
                    continue;
                }
                records.z.Poison();
                ++session.checks;
                Call<P>(P::Current(), records, records.z);
                if (!session.CallLeftStateClean()) return false;
                if (!SameBits<P>(records.reference.Bytes(), records.z.Bytes())) {
                    return session.FailWithResult(records.z.Bytes(),
                                                  RecordText<typename P::Record>(records.reference.Bytes()));
                }
            }
        }
    }
    return true;
}

// The word of setting s of the twelve, in the order of the groups' items:
// precision outer, rounding inner.
std::uint16_t SettingOfIndex(int s) {
    return SettingsWord(PrecisionControlOfItem[s / RoundingItemCount],
                        static_cast<std::uint8_t>(s % RoundingItemCount));
}
constexpr int SettingCount = PrecisionItemCount * RoundingItemCount;

// The one setting check k of a binade runs under where it runs under one
// (ValidationTraits::BinadeSettings 1): the next setting for the next check
// and for the next binade, so that every binade sees all twelve and each of
// its kinds of pair every setting within twelve binades.
int SettingOfCheck(int binade, std::size_t k) {
    return (binade % SettingCount + SettingCount + static_cast<int>(k % SettingCount)) % SettingCount;
}

// Every binade of the type, for operands and for results (BinadePairs): a
// pair and the same with both signs turned a check, Re and Im, bit for bit
// against the reference. The binades go in blocks; for each setting the
// reference's results and the exceptions it raises come first, for the
// whole block, then the candidate's calls, between which only a look at the
// control word runs (FLDCW alone costs as much as a kernel call). The rest
// of the x87 state and Z's canaries are looked at once a block and setting,
// which a register left full, a pending exception or a broken canary
// survive. Where the reference raises (an overflow past the largest value),
// the candidate must raise too and give the reference's Z with every
// exception masked.
template <class P>
bool BinadesIn(Session<P>& session) {
    using Record = typename P::Record;
    using Element = typename P::Element;
    using Layout = RecordLayout<Record>;
    constexpr int BlockBinades = 64;
    constexpr std::size_t MaxChecks = BlockBinades * 16;  // BinadePairs gives at most 32 pairs
    struct Check {
        int binade;
        std::size_t k;       // its place among the binade's checks
        std::size_t re, im;  // in the block's pairs
    };
    std::vector<StrictPair<Element>> pairs;
    pairs.reserve(MaxChecks * 2);
    RecordSet<P>& records = session.Begin(false, ReadControlWord());
    const GuardedInput<Record> xs(false, MaxChecks), ys(false, MaxChecks);
    std::vector<Record> references(MaxChecks);
    std::vector<std::uint16_t> raising(MaxChecks);
    std::vector<Check> checks;
    checks.reserve(MaxChecks);
    constexpr bool everySetting = ValidationTraits<P>::BinadeSettings == SettingCount;
    static_assert(everySetting || ValidationTraits<P>::BinadeSettings == 1);
    std::vector<std::size_t> under[SettingCount];
    unsigned char* const z = records.z.Bytes();
    const std::uint32_t mxcsr = MxcsrAvailable() ? GetMXCSR() : 0;
    for (int first = LowestBinade<Element>; first <= HighestBinade<Element>; first += BlockBinades) {
        checks.clear();
        pairs.clear();
        for (int binade = first; binade < first + BlockBinades && binade <= HighestBinade<Element>; ++binade) {
            const std::size_t start = pairs.size();
            AppendBinadePairs<P>(binade, pairs);
            for (std::size_t k = 0; start + 2 * k < pairs.size(); ++k) {
                checks.push_back({binade, k, start + 2 * k, std::min(start + 2 * k + 1, pairs.size() - 1)});
            }
        }
        const std::size_t n = std::min(MaxChecks, checks.size());
        for (std::vector<std::size_t>& these : under) these.clear();
        for (std::size_t j = 0; j < n; ++j) {
            if (everySetting) {
                under[0].push_back(j);
            } else {
                under[SettingOfCheck(checks[j].binade, checks[j].k)].push_back(j);
            }
            const StrictPair<Element>& re = pairs[checks[j].re];
            const StrictPair<Element>& im = pairs[checks[j].im];
            Layout::Put(xs.Writable(j), Layout::ReOffset, re.First);
            Layout::Put(xs.Writable(j), Layout::ImOffset, im.First);
            Layout::Put(ys.Writable(j), Layout::ReOffset, re.Second);
            Layout::Put(ys.Writable(j), Layout::ImOffset, im.Second);
        }
        for (int s = 0; s < SettingCount; ++s) {
            const std::uint16_t word = SettingOfIndex(s);
            const std::vector<std::size_t>& these = under[everySetting ? 0 : s];
            session.SetWord(word);
            LoadControlWord(word | ExceptionMaskBits);
            bool anyRaising = false;
            for (const std::size_t j : these) {
                ClearFpuExceptions();
                CallOnBytes(P::ReferenceCandidate, xs.Guarded(j), ys.Guarded(j),
                            reinterpret_cast<unsigned char*>(&references[j]));
                raising[j] = UnmaskedPendingExceptions(ReadStatusWord(), word);
                anyRaising = anyRaising || raising[j] != 0;
            }
            ClearFpuExceptions();
            LoadControlWord(word);
            session.BeginBatch(xs, ys);
            LandWith(word, mxcsr);
            for (const std::size_t j : these) {
                if (raising[j] != 0) continue;
                session.batchRecord = j;
                records.z.Poison();
                ++session.checks;
                CallCandidateInState(P::Current(), xs.Guarded(j), ys.Guarded(j), z);
                std::uint16_t found;
                asm volatile("fnstcw %0" : "=m"(found));
                if (found != (word | ReservedControlBit)) return session.CallLeftStateClean();
                const unsigned char* const expected = reinterpret_cast<const unsigned char*>(&references[j]);
                if (!SameBits<P>(expected, z)) return session.FailWithResult(z, RecordText<Record>(expected));
            }
            if (!session.CallLeftStateClean()) return false;
            session.EndBatch();
            if (!anyRaising) continue;
            for (const std::size_t j : these) {
                if (raising[j] == 0) continue;
                const StrictPair<Element>& re = pairs[checks[j].re];
                const StrictPair<Element>& im = pairs[checks[j].im];
                session.SetInputs(re.First, im.First, re.Second, im.Second);
                if (!RaisesAsTheReference(session, records, word, raising[j])) return false;
                if (!MatchesTheReferenceMasked(session, records, word)) return false;
            }
        }
    }
    return true;
}

template <class P>
bool StrictIn(ControlWordHost&, Session<P>& session) {
    using Record = typename P::Record;
    using Element = typename P::Element;
    const std::vector<StrictPair<Element>> pairs = StrictPairs<P>();
    const std::size_t n = pairs.size();
    const ControlWordScope restore(ReadControlWord());
    // The table under all twelve settings at the first placement, then at
    // each other placement under the setting selected (an address decides
    // there, not a setting); where the reference raises, at the first
    // placement only, since a fault costs a signal.
    const std::uint16_t selected = ReadControlWord() & ~ReservedControlBit;
    bool firstPlacement = true;
    for (const Placement& placement : StrictPlacements) {
        RecordSet<P>& records = session.BeginPlaced(placement, ReadControlWord());
        const unsigned char* const zReference = records.reference.Bytes();
        const unsigned char* const zCandidate = records.z.Bytes();
        for (const std::uint8_t precision : PrecisionControlOfItem) {
            for (std::uint8_t rounding = 0; rounding < RoundingItemCount; ++rounding) {
                const std::uint16_t word = SettingsWord(precision, rounding);
                if (!firstPlacement && word != selected) continue;
                session.SetWord(word);
                for (std::size_t i = 0; i < n; ++i) {
                    // Every pair in Re once and in Im once.
                    const StrictPair<Element>& re = pairs[i];
                    const StrictPair<Element>& im = pairs[n - 1 - i];
                    session.SetInputs(re.First, im.First, re.Second, im.Second);
                    const std::uint16_t raised =
                        ReferenceRaises<P>(records.x.Guarded(), records.y.Guarded(), records.reference.Bytes(), word);
                    if (raised != 0) {
                        if (firstPlacement && (!RaisesAsTheReference(session, records, word, raised) ||
                                               !MatchesTheReferenceMasked(session, records, word))) {
                            return false;
                        }
                        // The Re pair may raise nothing by itself: then it
                        // is checked in both parts, so that no such pair is
                        // lost to the one it shares a record with.
                        session.SetInputs(re.First, re.First, re.Second, re.Second);
                        if (ReferenceRaises<P>(records.x.Guarded(), records.y.Guarded(), records.reference.Bytes(),
                                               word) != 0) {
                            continue;
                        }
                    }
                    records.z.Poison();
                    ++session.checks;
                    Call<P>(P::Current(), records, records.z);
                    if (!session.CallLeftStateClean()) return false;
                    if (!SameBits<P>(zReference, zCandidate)) {
                        return session.FailWithResult(zCandidate, RecordText<Record>(zReference));
                    }
                }
            }
        }
        firstPlacement = false;
    }
    // The same pairs with X and Y one record, and with Z the record of X,
    // then of Y; pairs on which the reference raises were met above.
    RecordSet<P>& records = session.Begin(false, ReadControlWord());
    const GuardedOutput<Record>& shared = session.Shared();
    unsigned char* const zReference = records.reference.Bytes();
    const auto fail = [&](const unsigned char* z) { return session.FailWithResult(z, RecordText<Record>(zReference)); };
    for (const std::uint8_t precision : PrecisionControlOfItem) {
        for (std::uint8_t rounding = 0; rounding < RoundingItemCount; ++rounding) {
            const std::uint16_t word = SettingsWord(precision, rounding);
            session.SetWord(word);
            for (std::size_t i = 0; i < n; ++i) {
                const StrictPair<Element>& re = pairs[i];
                const StrictPair<Element>& im = pairs[n - 1 - i];
                // X - X, X and Y being one record.
                session.SetInputs(re.First, im.First, re.First, im.First);
                session.SetSharing("X and Y the same record", nullptr);
                const unsigned char* const x = records.x.Guarded();
                if (ReferenceRaises<P>(x, x, zReference, word) == 0) {
                    records.z.Poison();
                    ++session.checks;
                    CallCandidate(P::Current(), x, x, records.z.Bytes());
                    if (!session.CallLeftStateClean()) return false;
                    if (!SameBits<P>(zReference, records.z.Bytes())) return fail(records.z.Bytes());
                }
                session.SetInputs(re.First, im.First, re.Second, im.Second);
                if (ReferenceRaises<P>(records.x.Guarded(), records.y.Guarded(), zReference, word) != 0) {
                    session.SetInputs(re.First, re.First, re.Second, re.Second);
                    if (ReferenceRaises<P>(records.x.Guarded(), records.y.Guarded(), zReference, word) != 0) continue;
                }
                // Z the record of X, then of Y.
                session.SetSharing("Z the same record as X", &shared);
                CopyValues<P>(records.x.Writable(), shared.Bytes());
                ++session.checks;
                CallCandidate(P::Current(), shared.Bytes(), records.y.Guarded(), shared.Bytes());
                if (!session.CallLeftStateClean()) return false;
                if (!SameBits<P>(zReference, shared.Bytes())) return fail(shared.Bytes());
                session.SetSharing("Z the same record as Y", &shared);
                CopyValues<P>(records.y.Writable(), shared.Bytes());
                ++session.checks;
                CallCandidate(P::Current(), records.x.Guarded(), shared.Bytes(), shared.Bytes());
                if (!session.CallLeftStateClean()) return false;
                if (!SameBits<P>(zReference, shared.Bytes())) return fail(shared.Bytes());
            }
        }
    }
    session.SetSharing(nullptr, nullptr);
    return SignallingNaNsIn(session) && BinadesIn(session);
}

// ---- The sequence ----

// Every validation test, by the name that opens each of its reasons. A
// validation runs them in this order and stops at the first that fails, so
// a test's place decides which wrong candidates it gets to catch. A new
// test is its row here and its function above.
template <class P>
struct ValidationStep {
    const char* name;
    bool (*run)(ControlWordHost& host, Session<P>& session);
};

template <class P>
constexpr ValidationStep<P> ValidationSequence[] = {
    {"FixedValuesTest", &FixedValuesIn<P>}, {"ReferenceSweepTest", &ReferenceSweepIn<P>},
    {"ControlWordTest", &ControlWordIn<P>}, {"MXCSRTest", &MxcsrIn<P>},
    {"StrictReferenceTest", &StrictIn<P>},
};

template <class P>
bool RunSequence(ControlWordHost& host, Session<P>& session, std::vector<TestChecks>& checks) {
    for (const ValidationStep<P>& step : ValidationSequence<P>) {
        session.StartTest(step.name);
        session.checks = 0;
        checks.push_back({step.name, 0});
        const bool passed = step.run(host, session);
        checks.back().checks = session.checks;
        if (!passed) return false;
    }
    return true;
}

}  // namespace

template <class P>
std::vector<std::string> ValidationTestNames() {
    std::vector<std::string> names;
    for (const ValidationStep<P>& step : ValidationSequence<P>) names.emplace_back(step.name);
    return names;
}

template <class P>
bool RunValidationTest(const std::string& name, ControlWordHost& host, std::string* reason, std::uint64_t* checks) {
    for (const ValidationStep<P>& step : ValidationSequence<P>) {
        if (name != step.name) continue;
        Session<P> session;
        const CallWatch watch;
        session.StartTest(step.name);
        const bool passed = step.run(host, session);
        if (!passed && reason != nullptr) *reason = session.reason;
        if (checks != nullptr) *checks = session.checks;
        return passed;
    }
    throw std::invalid_argument("no validation test is named " + name);
}

template <class P>
ValidationVerdict ValidateCurrentCandidate(ControlWordHost& host) {
    const int savedPrecision = std::clamp(host.SelectedPrecisionItem(), 0, PrecisionItemCount - 1);
    const int savedRounding = std::clamp(host.SelectedRoundingItem(), 0, RoundingItemCount - 1);
    // Never what the last candidate left: the start-up word with the fields
    // of the items selected.
    const std::uint16_t word =
        SettingsWord(PrecisionControlOfItem[savedPrecision], static_cast<std::uint8_t>(savedRounding));
    LoadCleanState(word);
    ValidationVerdict verdict;
    std::unique_ptr<Session<P>> session;
    try {
        const CallWatch watch;
        session = std::make_unique<Session<P>>();
        Session<P>& s = *session;
        verdict.passed = RunGuarded([&host, &s, &verdict] { return RunSequence(host, s, verdict.checks); });
        if (!verdict.passed) verdict.reason = s.reason;
    } catch (const std::exception& failure) {
        verdict.passed = false;
        verdict.reason = (session ? session->Context() + ": " : std::string()) + failure.what();
    } catch (...) {
        verdict.passed = false;
        verdict.reason = (session ? session->Context() + ": " : std::string()) + "unknown exception";
    }
    // A test that ended in a fault made its last check too.
    if (!verdict.checks.empty() && session) verdict.checks.back().checks = session->checks;
    // A fault inside ControlWordTest left the groups at the combination
    // under test: the user's items and their word again, on every way out.
    try {
        host.SelectPrecisionItem(savedPrecision);
        host.SelectRoundingItem(savedRounding);
    } catch (...) {
    }
    LoadCleanState(word);
    return verdict;
}

#define OSTRAVINE_VALIDATION_TESTS_OF(P)                                                                    \
    template std::vector<std::string> ValidationTestNames<P>();                                             \
    template bool RunValidationTest<P>(const std::string&, ControlWordHost&, std::string*, std::uint64_t*); \
    template ValidationVerdict ValidateCurrentCandidate<P>(ControlWordHost&);
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_VALIDATION_TESTS_OF)
#undef OSTRAVINE_VALIDATION_TESTS_OF

}  // namespace ostravine
