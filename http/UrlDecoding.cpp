/*
 * Turns the raw text of a request into a document path and a list of parameter entries. Query and
 * form body are joined into one source, which is split first and decoded piece by piece; the path
 * takes its own route through the same percent-decoding. No state is kept and no error reported:
 * malformed escapes just vanish from the result.
 */
#include "UrlDecoding.h"

#include <cctype>

namespace vexa {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Setting bit 0x20 folds upper case onto lower: 'B' (0x42) becomes 'b' (0x62), giving 11.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

bool isSchemeCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

/// The path of an absolute target ("scheme://authority/path" gives "/path"), or nothing.
bool stripAbsoluteForm(std::string& target) {
    const std::size_t separator = target.find("://");
    // A target that begins with a slash fails the letter test, so a path merely containing "://"
    // is left alone.
    if (separator == std::string::npos || separator == 0 ||
        !std::isalpha(static_cast<unsigned char>(target[0]))) {
        return false;
    }
    for (std::size_t i = 0; i < separator; ++i) {
        if (!isSchemeCharacter(target[i])) {
            return false;
        }
    }
    const std::size_t pathStart = target.find('/', separator + 3);
    target = pathStart == std::string::npos ? std::string("/") : target.substr(pathStart);
    return true;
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
        // -1 marks a bad sequence and sticks once set. "%4A" goes 0, 4, 74 and yields 'J'.
        int value = digits.empty() ? -1 : 0;
        for (const char c : digits) {
            const int digit = hexValue(c);
            value = (value < 0 || digit < 0) ? -1 : value * 16 + digit;
        }
        if (value >= 1 && value <= 255) {
            decoded += static_cast<char>(value);
        }
        // Skips the digits even when nothing was added: "%zz9" leaves "9".
        i += digits.size();
    }
    return decoded;
}

std::vector<std::string> parameterList(std::string_view source) {
    std::vector<std::string> entries;
    if (source.empty()) {
        return entries;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = source.find('&', start);
        std::string part(
            source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // Splitting and this replacement come before decoding, so "%26" and "%2B" end up as
        // literal characters of an entry.
        for (char& c : part) {
            if (c == '+') {
                c = ' ';
            }
        }
        entries.push_back(percentDecode(part));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return entries;
}

std::string parameterSource(std::string_view query, std::string_view body, bool isFormBody) {
    if (!isFormBody || body.empty()) {
        return std::string(query);
    }
    if (query.empty()) {
        return std::string(body);
    }
    std::string source(body);
    source += '&';
    source += query;
    return source;
}

std::string documentFromTarget(std::string_view path) {
    if (path == "*") {
        return "*";
    }
    std::string document(path);
    for (char& c : document) {
        if (c == '\\') {
            c = '/'; // a UTF-8 sequence never contains this byte, so no character is split
        }
    }
    // Needs the slashes unified first, or a scheme written with backslashes would not be
    // recognised.
    stripAbsoluteForm(document);
    const std::size_t equals = document.find('=');
    if (equals == std::string::npos) {
        return percentDecode(document);
    }
    // Only the part before the "=" is decoded: "/a%20b=%20" gives "/a b=%20".
    return percentDecode(std::string_view(document).substr(0, equals)) + document.substr(equals);
}

// The result points into the entry's text, which must outlive it.
std::string_view parameterName(std::string_view entry) {
    const std::size_t equals = entry.find('=');
    return equals == std::string_view::npos ? std::string_view() : entry.substr(0, equals);
}

} // namespace vexa
