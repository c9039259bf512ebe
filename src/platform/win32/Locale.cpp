// Regional settings from the user's locale through GetLocaleInfoA,
// GetDateFormatA and GetTimeFormatA.
#include "platform/Locale.h"

#include <windows.h>

namespace ostravine {

namespace {

// std::tm counts years from 1900 and months from 0, SYSTEMTIME from year 0 and month 1: tm_year
// 124 with tm_mon 0 becomes 2024 and 1.
SYSTEMTIME SystemTimeOf(const std::tm& local) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(local.tm_year + 1900);
    time.wMonth = static_cast<WORD>(local.tm_mon + 1);
    time.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time.wDay = static_cast<WORD>(local.tm_mday);
    time.wHour = static_cast<WORD>(local.tm_hour);
    time.wMinute = static_cast<WORD>(local.tm_min);
    time.wSecond = static_cast<WORD>(local.tm_sec);
    return time;
}

}  // namespace

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    // The Windows form of this function takes the result first and the time second.
    localtime_s(&local, &when);
    return local;
}

std::string LocaleDecimalSeparator() {
    char separator[8] = {};
    const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator);
    // The length counts the terminator, so 1 means an empty separator and 0 a failure; both fall
    // back to a point.
    return length > 1 ? std::string(separator) : ".";
}

std::string FormatShortDate(std::time_t when) {
    const SYSTEMTIME time = SystemTimeOf(LocalTime(when));
    char text[128] = {};
    // With no format string, the user's own short date pattern applies. A length of 0 means
    // failure and gives an empty string.
    const int length = GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, text, sizeof text);
    return length > 0 ? std::string(text) : std::string();
}

std::string FormatLongTime(std::time_t when) {
    const SYSTEMTIME time = SystemTimeOf(LocalTime(when));
    char text[128] = {};
    // No flags and no format string select the user's own time format, seconds included.
    const int length = GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, sizeof text);
    return length > 0 ? std::string(text) : std::string();
}

}  // namespace ostravine
