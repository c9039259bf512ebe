// Text of other machines' files as UTF-8 outputs can hold it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostravine {

// The replacement character, as each output shows what was no UTF-8.
inline constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// False when the text holds a byte sequence that is no UTF-8: a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate
// or a code point beyond U+10FFFF.
bool IsUtf8(std::string_view text);

// The text with each such sequence, as far as it went before going wrong,
// replaced by one U+FFFD; valid text comes back unchanged.
std::string ValidUtf8(std::string_view text);

// What the readers say of a line that holds such bytes.
inline constexpr const char* NotUtf8Note = "bytes that are no UTF-8 text: each output shows them as U+FFFD";

}  // namespace ostravine
