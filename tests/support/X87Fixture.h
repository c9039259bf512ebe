// The x87 settings for tests: the twelve the window offers, and a fixture
// that starts every test from the program's start-up state and leaves it so.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Fpu.h"

namespace ostravine {

// The precision field (0, 2, 3: "Single", "Double", "Extended") and the
// rounding field (0..3), as the two setting groups write them.
struct X87Setting {
    std::uint8_t precision;
    std::uint8_t rounding;
};

inline constexpr X87Setting AllX87Settings[] = {
    // clang-format off
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3},
    // clang-format on
};

// Loads the setting as the window's groups do.
inline void ApplyX87Setting(X87Setting setting) {
    SetPrecisionControl(setting.precision);
    SetRoundingControl(setting.rounding);
}

class X87Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        InitialiseFpuAtStartup();
        if (MxcsrAvailable()) savedMxcsr_ = GetMXCSR();
    }
    void TearDown() override {
        if (MxcsrAvailable()) SetMXCSR(savedMxcsr_);
        InitialiseFpuAtStartup();
    }

private:
    std::uint32_t savedMxcsr_ = 0;
};

}  // namespace ostravine
