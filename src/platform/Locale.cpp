// Numbers in the user's format: the system gives the separator, the rest is ours.
#include "platform/Locale.h"

#include <charconv>

#include "platform/Errors.h"

namespace ostravine {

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
