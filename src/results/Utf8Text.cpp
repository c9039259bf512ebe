// Checking and mending UTF-8.
#include "results/Utf8Text.h"

#include <cstdint>
#include <cstring>

namespace ostravine {

namespace {

// The length of the valid sequence at text[at], or 0 with the length of its
// longest valid beginning (at least 1) in `broken`.
std::size_t SequenceAt(std::string_view text, std::size_t at, std::size_t& broken) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    broken = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) return 0;
        const unsigned char next = byte(at + i);
        const bool fits = i == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        if (!fits) return 0;
        broken = i + 1;
    }
    return length;
}

}  // namespace

bool IsUtf8(std::string_view text) {
    std::size_t broken = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Every line is looked at: ASCII, nearly all of it, eight bytes at a time.
        for (std::uint64_t word = 0; at + sizeof word <= text.size(); at += sizeof word) {
            std::memcpy(&word, text.data() + at, sizeof word);
            if ((word & 0x8080808080808080u) != 0) break;
        }
        if (at == text.size()) break;
        const std::size_t length = SequenceAt(text, at, broken);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string ValidUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    std::size_t broken = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceAt(text, at, broken);
        if (length > 0) {
            valid.append(text.substr(at, length));
            at += length;
        } else {
            valid.append(ReplacementCharacter);
            at += broken;
        }
    }
    return valid;
}

}  // namespace ostravine
