// x87 and SSE control, the same on i386 and x86-64.
#include "platform/Fpu.h"

#include <cstddef>
#include <cstring>

#include "platform/Cpu.h"

namespace ostravine {

std::uint16_t DefaultControlWord = StartupControlWord;

namespace {

struct FpuEnvironment {  // the 28-byte protected-mode layout of FNSTENV
    std::uint16_t controlWord, unused0;
    std::uint16_t statusWord, unused1;
    std::uint16_t tagWord, unused2;
    std::uint32_t rest[4];
};
// FNSTENV stores 28 bytes whatever the size of the struct, so a smaller one would let ReadX87State
// write past env.
static_assert(sizeof(FpuEnvironment) == 28);

// With 0x1332 loaded, rounding 3 gives 0x1F32 and returns 0, the old field. Bits of value beyond
// the field are masked off, so 4 selects 0.
std::uint8_t SetControlField(std::uint16_t mask, int shift, std::uint8_t value) {
    const std::uint16_t current = ReadControlWord();
    const auto word = static_cast<std::uint16_t>((current & ~mask) | ((value << shift) & mask));
    DefaultControlWord = word;
    // FLDCW is a waiting instruction: an unmasked exception still pending would be delivered
    // there, so the flags are cleared first.
    ClearFpuExceptions();
    LoadControlWord(word);
    return static_cast<std::uint8_t>((current & mask) >> shift);
}

}  // namespace

std::uint16_t ReadControlWord() {
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

void LoadControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word) : "memory"); }

std::uint16_t ReadStatusWord() {
    std::uint16_t word;
    asm volatile("fnstsw %0" : "=m"(word) : : "memory");
    return word;
}

std::uint16_t ReadTagWord() { return ReadX87State().tagWord; }

X87State ReadX87State() {
    FpuEnvironment env;
    // FNSTENV masks every exception afterwards; FLDENV puts the state back.
    asm volatile("fnstenv %0\n\tfldenv %0" : "+m"(env) : : "memory");
    return {env.controlWord, env.statusWord, env.tagWord};
}

void ClearFpuExceptions() { asm volatile("fnclex" : : : "memory"); }

void WaitFpu() { asm volatile("fwait" : : : "memory"); }

std::uint8_t SetPrecisionControl(std::uint8_t value) { return SetControlField(PrecisionControlMask, 8, value); }

std::uint8_t SetRoundingControl(std::uint8_t value) { return SetControlField(RoundingControlMask, 10, value); }

namespace {
std::uint32_t& RecordedStartupMxcsr() {
    static std::uint32_t value = MxcsrAvailable() ? GetMXCSR() : 0;
    return value;
}
}  // namespace

void InitialiseFpuAtStartup() {
    // Called only so that the static takes its reading now; a first call made later would record,
    // and LoadCleanState then restore, whatever MXCSR held by that time.
    RecordedStartupMxcsr();
    DefaultControlWord = StartupControlWord;
    ReinitialiseFpu();
}

std::uint32_t StartupMxcsr() { return RecordedStartupMxcsr(); }

// Only the two fields are taken over; all other bits come from StartupControlWord. A
// DefaultControlWord of 0x0F7F has both fields at 3 and gives 0x1F32.
std::uint16_t SelectedSettingsWord() {
    return SettingsWord(static_cast<std::uint8_t>((DefaultControlWord & PrecisionControlMask) >> 8),
                        static_cast<std::uint8_t>((DefaultControlWord & RoundingControlMask) >> 10));
}

void LoadCleanState(std::uint16_t word) {
    // Stored first, because ReinitialiseFpu() without an argument loads what DefaultControlWord
    // holds.
    DefaultControlWord = word;
    ReinitialiseFpu();
    if (MxcsrAvailable()) SetMXCSR(StartupMxcsr());
}

void ReinitialiseFpu() { ReinitialiseFpu(DefaultControlWord); }

void ReinitialiseFpu(std::uint16_t word) {
    // FNINIT does not wait, so a pending exception is dropped here and the FLDCW that follows has
    // none to deliver.
    asm volatile("fninit" : : : "memory");
    LoadControlWord(word);
}

bool MxcsrAvailable() {
    static const bool available = ProcessorReportsSse();
    return available;
}

std::uint32_t GetMXCSR() {
    std::uint32_t value;
    asm volatile("stmxcsr %0" : "=m"(value) : : "memory");
    return value;
}

void SetMXCSR(std::uint32_t value) { asm volatile("ldmxcsr %0" : : "m"(value) : "memory"); }

std::uint16_t FullTagWord(std::uint8_t abridged, std::uint16_t statusWord, const unsigned char* stackRegisters,
                          std::size_t stride) {
    const int top = (statusWord >> 11) & 7;
    std::uint16_t tag = 0;
    for (int physical = 0; physical < 8; ++physical) {
        unsigned kind = 3;  // empty
        if (abridged & (1u << physical)) {
            // Tags go by physical register but values by stack position, so the index is turned by
            // top: with top 6, physical 7 is ST(1) and physical 0 is ST(2).
            const unsigned char* value = stackRegisters + stride * static_cast<std::size_t>((physical - top + 8) % 8);
            std::uint64_t significand;
            std::uint16_t exponent;
            std::memcpy(&significand, value, 8);
            std::memcpy(&exponent, value + 8, 2);
            // Drops the sign bit, so that -0 is classed as zero too.
            exponent &= 0x7FFF;
            // Tag 1 is zero; 2 is special: infinity, NaN, denormal, or a clear top significand
            // bit; 0 is an ordinary number such as 1.0, with exponent 0x3FFF and only the top bit
            // set.
            if (exponent == 0 && significand == 0)
                kind = 1;
            else if (exponent == 0x7FFF || exponent == 0 || (significand >> 63) == 0)
                kind = 2;
            else
                kind = 0;
        }
        tag = static_cast<std::uint16_t>(tag | (kind << (2 * physical)));
    }
    return tag;
}

}  // namespace ostravine
