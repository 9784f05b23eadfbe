#include "PercentDecoding.h"

namespace vexa {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

} // namespace

std::string percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        const std::string_view digits = text.substr(i + 1, 2);
        int value = digits.empty() ? -1 : 0;
        for (const char c : digits) {
            const int digit = hexValue(c);
            value = (value < 0 || digit < 0) ? -1 : value * 16 + digit;
        }
        if (value >= 1 && value <= 255) {
            decoded += static_cast<char>(value);
        }
        i += digits.size();
    }
    return decoded;
}

} // namespace vexa
