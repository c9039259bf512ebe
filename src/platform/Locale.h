// The user's regional settings: decimal separator, short date, long time.
#pragma once

#include <ctime>
#include <string>

namespace ostravine {

// Read from the environment's locale (LANG, LC_ALL, ...) each time, whatever
// the process-wide C locale is, so machine-read numbers never depend on it.
std::string LocaleDecimalSeparator();
// when broken down in the local time zone.
std::tm LocalTime(std::time_t when);
std::string FormatShortDate(std::time_t when);  // the locale's %x
std::string FormatLongTime(std::time_t when);   // the locale's %X, with seconds

// value in fixed notation with the given number of decimals and the
// locale's decimal separator.
std::string FormatFixed(double value, int decimals);

}  // namespace ostravine
