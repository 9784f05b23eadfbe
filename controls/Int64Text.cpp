#include "Int64Text.h"

namespace vexa {

std::optional<std::int64_t> textToInt64(std::u16string_view text) {
    std::size_t position = 0;
    while (position < text.size() && (text[position] == u' ' || text[position] == u'\t')) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == u'+' || text[position] == u'-')) {
        negative = text[position] == u'-';
        ++position;
    }
    if (position == text.size()) {
        return std::nullopt;
    }
    // The magnitude may reach 2^63 for the most negative number.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    for (; position < text.size(); ++position) {
        const char16_t c = text[position];
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const std::uint64_t digit = c - u'0';
        if (magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    // Two's complement: the negation of 2^63 as unsigned is the most negative number.
    return negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
}

} // namespace vexa
