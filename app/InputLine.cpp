#include "InputLine.h"

namespace vexa {

std::optional<std::string> readLineOf(const std::function<std::optional<char>()>& nextByte,
                                      std::size_t maxBytes) {
    std::string line;
    bool any = false;
    while (const std::optional<char> c = nextByte()) {
        any = true;
        if (*c == '\n') {
            break;
        }
        line.push_back(*c);
        if (line.size() > maxBytes + 1) { // one more for a "\r" before the line end
            break;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace vexa
