/*
 * Converts text between UTF-16 and UTF-8 in both directions, one code point at a time. Each
 * converter decodes and checks a code point, then lets appendUtf8 or appendUtf16 encode it. Input
 * that cannot be decoded does not stop the conversion: a replacement character goes to the output
 * and reading goes on. A NUL ends the UTF-16 direction only; in the other it is an ordinary
 * character.
 */
#include "Utf16.h"

namespace vexa {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Expects a code point of at most 0x10FFFF that is not a surrogate; the caller sees to that. Its
// size picks one to four bytes: 0x20AC takes three, E2 82 AC.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        // The 20 bits left after the subtraction are split into two tens: 0x1F600 leaves 0xF600,
        // which gives 0xD83D and 0xDE00.
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (code >> 10));
        out += static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    }
}

} // namespace

std::string utf16leToUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t index) -> char32_t {
        return bytes[2 * index] | (bytes[2 * index + 1] << 8);
    };
    for (std::size_t index = 0; index < units; ++index) {
        const char32_t unit = unitAt(index);
        if (unit == 0) {
            break;
        }
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as unpaired.
        if (isHighSurrogate(unit) && index + 1 < units && isLowSurrogate(unitAt(index + 1))) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(index + 1) - 0xDC00));
            ++index;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    std::size_t position = 0;
    while (position < text.size()) {
        const auto lead = static_cast<unsigned char>(text[position]);
        int length = 0;
        char32_t code = 0;
        // The lowest code point that needs this length, used to refuse overlong forms such as C0
        // 80, which would decode to 0.
        char32_t smallest = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
            smallest = 0x10000;
        }
        // The length is still 0 for a stray continuation byte or a lead of 0xF8 and above.
        bool valid = length > 0 && position + static_cast<std::size_t>(length) <= text.size();
        for (int i = 1; valid && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[position + static_cast<std::size_t>(i)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        valid = valid && code >= smallest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            appendUtf16(out, code);
            position += static_cast<std::size_t>(length);
        } else {
            appendUtf16(out, kReplacement);
            // Moves on by one byte only, so a good character after a broken lead is still read. A
            // cut-off E2 82 at the end gives two replacements.
            position += 1;
        }
    }
    return out;
}

} // namespace vexa
