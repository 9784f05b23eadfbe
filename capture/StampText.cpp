#include "StampText.h"

#include <cstdio>

namespace vexa {
namespace {

constexpr std::size_t kMaxSeparatorBytes = 3;

bool usableSeparator(std::string_view text) {
    if (text.empty() || text.size() > kMaxSeparatorBytes) {
        return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool punctuationOrBlank =
            byte == ' ' || (byte > ' ' && byte < 0x7f && !(byte >= '0' && byte <= '9') &&
                            !((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'));
        if (!punctuationOrBlank) {
            return false;
        }
    }
    return true;
}

/// The literal text between the first and the second conversion of a strftime format.
std::string_view textAfterFirstField(std::string_view format) {
    const std::size_t first = format.find('%');
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t position = first + 1;
    // Skip flags, width and the E/O modifiers up to the conversion letter.
    while (position < format.size() &&
           std::string_view("_-0^#EO123456789").find(format[position]) != std::string_view::npos) {
        ++position;
    }
    if (position >= format.size()) {
        return {};
    }
    const std::size_t start = position + 1;
    const std::size_t next = format.find('%', start);
    if (next == std::string_view::npos) {
        return {};
    }
    return format.substr(start, next - start);
}

std::string separatorOr(std::string_view format, const char* fallback) {
    const std::string_view text = textAfterFirstField(format);
    return usableSeparator(text) ? std::string(text) : std::string(fallback);
}

std::string twoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

} // namespace

StampSeparators separatorsFromFormats(std::string_view dateFormat, std::string_view timeFormat) {
    return StampSeparators{separatorOr(dateFormat, "/"), separatorOr(timeFormat, ":")};
}

std::string stampText(bool showDate, bool showTime, const std::tm& localTime,
                      const StampSeparators& separators) {
    std::string text;
    if (showDate) {
        char year[16];
        std::snprintf(year, sizeof year, "%04d", localTime.tm_year + 1900);
        text += year + separators.date + twoDigits(localTime.tm_mon + 1) + separators.date +
                twoDigits(localTime.tm_mday);
    }
    if (showTime) {
        if (showDate) {
            text += ' ';
        }
        text += twoDigits(localTime.tm_hour) + separators.time + twoDigits(localTime.tm_min) +
                separators.time + twoDigits(localTime.tm_sec);
    }
    return text;
}

} // namespace vexa
