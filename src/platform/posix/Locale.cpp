// Regional settings from the environment's locale, through a locale object
// of our own rather than the process-wide one.
#include "platform/Locale.h"

#include "platform/Errors.h"

#include <charconv>
#include <langinfo.h>
#include <locale.h>

namespace ostravine {

namespace {

class UserLocale {
public:
    UserLocale() : locale_(newlocale(LC_ALL_MASK, "", nullptr)) {
        if (locale_ == nullptr) {
            locale_ = newlocale(LC_ALL_MASK, "C", nullptr);
        }
    }
    ~UserLocale() {
        if (locale_ != nullptr) freelocale(locale_);
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;
    locale_t Get() const { return locale_; }

private:
    locale_t locale_;
};

std::string FormatTime(std::time_t when, const char* format) {
    std::tm local{};
    localtime_r(&when, &local);
    UserLocale locale;
    char text[128];
    const std::size_t length = strftime_l(text, sizeof text, format, &local, locale.Get());
    return std::string(text, length);
}

}  // namespace

std::string LocaleDecimalSeparator() {
    UserLocale locale;
    const char* separator = nl_langinfo_l(RADIXCHAR, locale.Get());
    return (separator != nullptr && *separator != '\0') ? separator : ".";
}

std::string FormatShortDate(std::time_t when) { return FormatTime(when, "%x"); }

std::string FormatLongTime(std::time_t when) { return FormatTime(when, "%X"); }

std::string FormatFixed(double value, int decimals) {
    // to_chars writes '.' whatever the process-wide locale says.
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) throw MessageError("Number too long to show in fixed notation");
    std::string result(text, end);
    const std::string separator = LocaleDecimalSeparator();
    const auto dot = result.find('.');
    if (dot != std::string::npos) result.replace(dot, 1, separator);
    return result;
}

}  // namespace ostravine
