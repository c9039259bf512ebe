// x87 control word and SSE control register of the calling thread.
#pragma once

#include <cstdint>

namespace ostravine {

// Field masks of the x87 control word.
inline constexpr std::uint16_t PrecisionControlMask = 0x0300;
inline constexpr std::uint16_t RoundingControlMask = 0x0C00;
inline constexpr std::uint16_t ExceptionMaskBits = 0x003F;
// Invalid operation, zero divide and overflow unmasked; 64-bit precision;
// round to nearest; infinity control set.
inline constexpr std::uint16_t StartupControlWord = 0x1332;

// The word the system loads again whenever it recovers from a hardware
// fault, so that the user's precision and rounding survive the recovery.
// Written only by the two setters below and by InitialiseFpuAtStartup.
extern std::uint16_t DefaultControlWord;

std::uint16_t ReadControlWord();            // FNSTCW
void LoadControlWord(std::uint16_t word);   // FLDCW
std::uint16_t ReadStatusWord();             // FNSTSW
std::uint16_t ReadTagWord();                // from FNSTENV; 0xFFFF when all registers are empty
void ClearFpuExceptions();                  // FNCLEX
void WaitFpu();                             // FWAIT: delivers a pending unmasked x87 exception

// Sets the two bits of the precision (0..3) or rounding (0..3) field,
// keeps every other bit, stores the word as DefaultControlWord, clears
// pending x87 exceptions, loads it and returns the field's previous value.
std::uint8_t SetPrecisionControl(std::uint8_t value);
std::uint8_t SetRoundingControl(std::uint8_t value);

// FNINIT and load of StartupControlWord; DefaultControlWord takes it too.
// Runs first thing at program start.
void InitialiseFpuAtStartup();
// FNINIT and load of DefaultControlWord: the state after recovering from a fault.
void ReinitialiseFpu();

// Whether the processor has MXCSR at all (CPUID leaf 1, EDX bit 25). On an
// x87-only processor GetMXCSR and SetMXCSR would fault.
bool MxcsrAvailable();
std::uint32_t GetMXCSR();                   // STMXCSR
void SetMXCSR(std::uint32_t value);         // LDMXCSR

}  // namespace ostravine

namespace ostravine {
// The precision field written for items "Single", "Double", "Extended" of the
// precision group; the rounding group's items 0..3 are the field itself.
inline constexpr std::uint8_t PrecisionControlOfItem[3] = {0, 2, 3};
}  // namespace ostravine

namespace ostravine {

// Puts the two control registers back on every way out of a piece of work
// that runs a candidate, so that whatever the candidate did to them cannot
// outlive its run and govern the next one (and on x86-64 all of our compiled
// floating point): MXCSR to the value found, the x87 word to the one the
// user's settings stand for, with no exception left pending.
class ControlStateRestorer {
public:
    ControlStateRestorer() : mxcsr_(MxcsrAvailable() ? GetMXCSR() : 0) {}
    ~ControlStateRestorer() {
        if (MxcsrAvailable()) SetMXCSR(mxcsr_);
        ClearFpuExceptions();
        LoadControlWord(DefaultControlWord);
    }
    ControlStateRestorer(const ControlStateRestorer&) = delete;
    ControlStateRestorer& operator=(const ControlStateRestorer&) = delete;

private:
    std::uint32_t mxcsr_;
};

}  // namespace ostravine
