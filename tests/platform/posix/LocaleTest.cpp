// Regional settings are read from the environment's locale at each call.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Locale.h"

namespace ostravine {
namespace {

class LocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("LC_ALL");
        // The text is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        saved_ = saved != nullptr ? saved : "";
        // An unset variable and an empty one both leave saved_ empty; this flag tells them apart,
        // so TearDown knows whether to assign or unset.
        hadValue_ = saved != nullptr;
        // A fixed zone keeps the expected hour the same on every machine.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (hadValue_) {
            setenv("LC_ALL", saved_.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }

private:
    std::string saved_;
    bool hadValue_ = false;
};

// The day, 22, cannot be a month, so swapped day and month would show in the short dates.
constexpr std::time_t SomeEvening = 1797966246;  // 2026-12-22 19:04:06 UTC

TEST_F(LocaleTest, TheCLocaleWritesPointsAndItsOwnDateAndTime) {
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(LocaleDecimalSeparator(), ".");
    EXPECT_EQ(FormatFixed(9.52380952, 1), "9.5");
    EXPECT_EQ(FormatFixed(0.0, 1), "0.0");
    EXPECT_EQ(FormatFixed(12345.0, 1), "12345.0");
    EXPECT_EQ(FormatShortDate(SomeEvening), "12/22/26");
    EXPECT_EQ(FormatLongTime(SomeEvening), "19:04:06");
}

TEST_F(LocaleTest, ADecimalCommaLocaleGivesItsSeparatorWhateverTheProcessLocale) {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    if (LocaleDecimalSeparator() != ",") {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed here";
    }
    // With the process locale at C, a formatter that used it would write 9.5; the expected 9,5
    // must come from LC_ALL.
    std::setlocale(LC_ALL, "C");  // the process-wide locale plays no part
    EXPECT_EQ(FormatFixed(9.52380952, 1), "9,5");
    EXPECT_EQ(FormatShortDate(SomeEvening), "22.12.2026");
}

}  // namespace
}  // namespace ostravine
