#include "IntegerText.h"

#include "TextError.h"

namespace vexa {
namespace {

int digitValue(char c, int base) {
    int value = base;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

} // namespace

std::optional<std::int32_t> parseInteger(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size() && text[position] == ' ') {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    int base = 10;
    const std::string_view rest = text.substr(position);
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        base = 16;
        position += 1;
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        position += 2;
    }
    if (position >= text.size()) {
        return std::nullopt;
    }
    // The magnitude may reach 2^31 for the most negative number.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; position < text.size(); ++position) {
        const int digit = digitValue(text[position], base);
        if (digit < 0) {
            return std::nullopt;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit) {
            return std::nullopt;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t StrToInt(const std::string& text) {
    const std::optional<std::int32_t> value = parseInteger(text);
    if (!value) {
        throw TextError("'" + text + "' は整数ではありません");
    }
    return *value;
}

} // namespace vexa
