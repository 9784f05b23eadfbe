#include "CommandLine.h"

#include "IntegerText.h"
#include "TextCase.h"

#include <cstddef>
#include <string_view>

namespace vexa {

namespace {

constexpr char kQuote = '"';

/// Codes 1 to 32: the blanks and control characters skipped around fields.
bool isBlank(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

/// Reads a quoted field starting at the quote at `pos`; two quotes in a row stand for one. An
/// unclosed quote takes the rest of the text. Leaves `pos` after the closing quote.
std::string readQuoted(const std::string& text, std::size_t& pos) {
    std::string field;
    ++pos;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == kQuote) {
            if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
                field += kQuote;
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        field += c;
        ++pos;
    }
    return field;
}

} // namespace

bool isPortArgument(const std::string& argument) {
    return equalsIgnoringCase(std::string_view(argument).substr(0, 3), "/p:");
}

bool isStartArgument(const std::string& argument) { return equalsIgnoringCase(argument, "/s"); }

std::vector<std::string> splitDelimitedText(const std::string& text, char delimiter) {
    std::vector<std::string> fields;
    const std::size_t end = text.size();
    std::size_t pos = 0;
    while (pos < end && isBlank(text[pos])) {
        ++pos;
    }
    while (pos < end) {
        if (text[pos] == kQuote) {
            fields.push_back(readQuoted(text, pos));
        } else {
            const std::size_t start = pos;
            while (pos < end && !isBlank(text[pos]) && text[pos] != delimiter) {
                ++pos;
            }
            fields.push_back(text.substr(start, pos - start));
        }
        while (pos < end && isBlank(text[pos])) {
            ++pos;
        }
        if (pos < end && text[pos] == delimiter) {
            if (pos + 1 == end) {
                fields.emplace_back();
            }
            do {
                ++pos;
            } while (pos < end && isBlank(text[pos]));
        }
    }
    return fields;
}

std::int32_t portArgumentValue(const std::string& argument) {
    const std::vector<std::string> fields = splitDelimitedText(argument, ':');
    // A port argument starts with "/p:", so the delimiter always gives a second field.
    return StrToInt(fields.size() > 1 ? fields[1] : std::string());
}

DesktopRequest desktopRequest(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help") {
            return DesktopRequest::Help;
        }
        if (argument == "-V" || argument == "--version") {
            return DesktopRequest::Version;
        }
    }
    return DesktopRequest::Run;
}

std::string desktopUsage() {
    return "Usage: vexa [/p:PORT] [/s]\n"
           "The desktop program of Vexa: a window and a notification-area icon that start and stop\n"
           "the service serving a JPEG picture of the screen over HTTP (GET /capture?z=PERCENT&d&t).\n"
           "\n"
           "  /p:PORT        the port field's value (0 picks a free port; the field's own default\n"
           "                 is 80, which needs privileges on Linux: use 8080)\n"
           "  /s             start the service at once, the window hidden to the icon\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "One copy runs per user session; starting another brings the running window to the front.\n"
           "vexa-server is the same service without window or icon.\n";
}

} // namespace vexa
