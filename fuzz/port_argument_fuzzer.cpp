// The "/p:" argument: field splitting and the port conversion on arbitrary text. A plain
// argument ("/p:" and one field without blanks, quotes or colons) reads like the field alone.
#include "CommandLine.h"
#include "IntegerText.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)vexa::splitDelimitedText(text, ':');

    std::optional<std::int32_t> got;
    try {
        got = vexa::portArgumentValue("/p:" + text);
    } catch (const std::runtime_error&) {
    }

    bool plain = !text.empty();
    for (const char c : text) {
        plain = plain && static_cast<unsigned char>(c) > 32 && c != '"' && c != ':';
    }
    if (plain && got != vexa::parseInteger(text)) {
        std::abort();
    }
    return 0;
}
