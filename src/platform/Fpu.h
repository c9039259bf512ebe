// x87 control word and SSE control register of the calling thread.
#pragma once

#include <cstddef>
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
// Written by the two setters below, by LoadCleanState, which every run of a
// candidate starts and ends with, and by InitialiseFpuAtStartup.
extern std::uint16_t DefaultControlWord;

std::uint16_t ReadControlWord();           // FNSTCW
void LoadControlWord(std::uint16_t word);  // FLDCW
std::uint16_t ReadStatusWord();            // FNSTSW
std::uint16_t ReadTagWord();               // from FNSTENV; 0xFFFF when all registers are empty
void ClearFpuExceptions();                 // FNCLEX
void WaitFpu();                            // FWAIT: delivers a pending unmasked x87 exception

// Bit 6 of the control word is reserved and always reads back as 1.
inline constexpr std::uint16_t ReservedControlBit = 0x0040;
inline constexpr std::uint16_t AllRegistersEmpty = 0xFFFF;

// The three words of the x87 environment, read by one FNSTENV (and put
// back by FLDENV, since FNSTENV masks every exception). Nothing in it waits,
// so an exception a candidate left pending is seen here, not delivered.
struct X87State {
    std::uint16_t controlWord;
    std::uint16_t statusWord;
    std::uint16_t tagWord;
};
X87State ReadX87State();

// The full tag word from the abridged one of an FXSAVE image: two bits per
// physical register, classified from its value as the x87 does. The eight
// registers lie stride bytes apart, ST(0) first.
std::uint16_t FullTagWord(std::uint8_t abridged, std::uint16_t statusWord, const unsigned char* stackRegisters,
                          std::size_t stride);

// The exception flags of statusWord whose exceptions controlWord leaves
// unmasked: each one is delivered at the next waiting x87 instruction.
inline std::uint16_t UnmaskedPendingExceptions(std::uint16_t statusWord, std::uint16_t controlWord) {
    return static_cast<std::uint16_t>(statusWord & ~controlWord & ExceptionMaskBits);
}

// Sets the two bits of the precision (0..3) or rounding (0..3) field,
// keeps every other bit, stores the word as DefaultControlWord, clears
// pending x87 exceptions, loads it and returns the field's previous value.
std::uint8_t SetPrecisionControl(std::uint8_t value);
std::uint8_t SetRoundingControl(std::uint8_t value);

// FNINIT and load of StartupControlWord; DefaultControlWord takes it too.
// Runs first thing at program start; the first call also records MXCSR as
// StartupMxcsr.
void InitialiseFpuAtStartup();
// MXCSR as the program found it (0 without SSE).
std::uint32_t StartupMxcsr();

// The word that a precision field (0..3) and a rounding field (0..3) stand
// for: the start-up word with those two fields, whatever is loaded now.
inline constexpr std::uint16_t SettingsWord(std::uint8_t precision, std::uint8_t rounding) {
    return static_cast<std::uint16_t>((StartupControlWord & ~(PrecisionControlMask | RoundingControlMask)) |
                                      ((precision << 8) & PrecisionControlMask) |
                                      ((rounding << 10) & RoundingControlMask));
}
// The word of the settings selected now: the two fields of DefaultControlWord.
std::uint16_t SelectedSettingsWord();
// The state every run of a candidate starts from and ends in: x87
// reinitialised (registers empty, nothing pending), word loaded and kept as
// DefaultControlWord, MXCSR at its start-up value.
void LoadCleanState(std::uint16_t word);
// FNINIT and load of DefaultControlWord: the state after recovering from a fault.
void ReinitialiseFpu();
// FNINIT and load of word: registers empty, nothing pending, DefaultControlWord untouched.
void ReinitialiseFpu(std::uint16_t word);

// Whether the processor has MXCSR at all (CPUID leaf 1, EDX bit 25). On an
// x87-only processor GetMXCSR and SetMXCSR would fault.
bool MxcsrAvailable();
std::uint32_t GetMXCSR();            // STMXCSR
void SetMXCSR(std::uint32_t value);  // LDMXCSR

}  // namespace ostravine

namespace ostravine {
// The precision field written for items "Single", "Double", "Extended" of the
// precision group; the rounding group's items 0..3 are the field itself.
inline constexpr std::uint8_t PrecisionControlOfItem[3] = {0, 2, 3};
// Full precision, round to nearest, every exception masked: the Linux default.
inline constexpr std::uint16_t AllMaskedControlWord = 0x037F;

// Loads a word for the life of the scope, then the word found again with
// no exception left pending: for our own x87 work (building values,
// formatting numbers) that must not depend on, or fault under, the
// settings of a run.
class ControlWordScope {
public:
    explicit ControlWordScope(std::uint16_t word) : saved_(ReadControlWord()) { LoadControlWord(word); }
    ~ControlWordScope() {
        ClearFpuExceptions();
        LoadControlWord(saved_);
    }
    ControlWordScope(const ControlWordScope&) = delete;
    ControlWordScope& operator=(const ControlWordScope&) = delete;

private:
    std::uint16_t saved_;
};

}  // namespace ostravine

namespace ostravine {

// Starts a piece of work that runs a candidate from the clean state of the
// settings selected (LoadCleanState), and ends it there again on every way
// out, so that nothing a candidate or the one before it did (a register
// left full, masks, a pending exception, MXCSR bits) can govern the next
// run, nor, on x86-64, our own compiled floating point.
class ControlStateRestorer {
public:
    ControlStateRestorer() : word_(SelectedSettingsWord()) { LoadCleanState(word_); }
    ~ControlStateRestorer() { LoadCleanState(word_); }
    ControlStateRestorer(const ControlStateRestorer&) = delete;
    ControlStateRestorer& operator=(const ControlStateRestorer&) = delete;

private:
    std::uint16_t word_;
};

}  // namespace ostravine
