// Regional settings from the environment's locale, through a locale object
// of our own rather than the process-wide one.
#include "platform/Locale.h"

#include <langinfo.h>
#include <locale.h>

namespace ostravine {

namespace {

class UserLocale {
public:
    // The empty name takes each category from the environment variables. That fails when they name
    // a locale that is not installed, hence the plain "C" locale as a second try.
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
    const std::tm local = LocalTime(when);
    UserLocale locale;
    char text[128];
    // The result is 0 when the text does not fit, and the buffer's content is then unspecified;
    // building the string from the length makes that an empty string.
    const std::size_t length = strftime_l(text, sizeof text, format, &local, locale.Get());
    return std::string(text, length);
}

}  // namespace

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

std::string LocaleDecimalSeparator() {
    UserLocale locale;
    const char* separator = nl_langinfo_l(RADIXCHAR, locale.Get());
    // The separator may point into the locale object's data, so it is copied into the returned
    // string before locale is destroyed.
    return (separator != nullptr && *separator != '\0') ? separator : ".";
}

std::string FormatShortDate(std::time_t when) { return FormatTime(when, "%x"); }

std::string FormatLongTime(std::time_t when) { return FormatTime(when, "%X"); }

}  // namespace ostravine
