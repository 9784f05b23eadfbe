#include "RequestText.h"

#include "PercentDecoding.h"

#include <cctype>

namespace vexa {
namespace {

bool isSchemeCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

/// The path of an absolute target ("scheme://authority/path" gives "/path"), or nothing.
bool stripAbsoluteForm(std::string& target) {
    const std::size_t separator = target.find("://");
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
    stripAbsoluteForm(document);
    const std::size_t equals = document.find('=');
    if (equals == std::string::npos) {
        return percentDecode(document);
    }
    return percentDecode(std::string_view(document).substr(0, equals)) + document.substr(equals);
}

} // namespace vexa
