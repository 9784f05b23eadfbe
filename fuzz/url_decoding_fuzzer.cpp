// Percent-decoding, parameter lists and documents on arbitrary text.
#include "ParameterList.h"
#include "PercentDecoding.h"
#include "RequestText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string decoded = vexa::percentDecode(text);
    const bool sentNul = text.find('\0') != std::string_view::npos;
    if (decoded.size() > text.size() || (!sentNul && decoded.find('\0') != std::string::npos)) {
        std::abort(); // decoding only shrinks, and never makes a NUL byte
    }

    std::size_t total = 0;
    for (const std::string& entry : vexa::ParameterList::decode(text)) {
        total += entry.size() + 1;
        (void)vexa::parameterName(entry);
    }
    if (total > text.size() + 1) {
        std::abort();
    }

    const std::string document = vexa::documentFromTarget(text);
    if (document.size() > text.size() + 1) {
        std::abort();
    }
    return 0;
}
