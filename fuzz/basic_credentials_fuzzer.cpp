// The Basic credential decoder and Base64 on arbitrary Authorization values.
#include "BasicCredentials.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::optional<std::string> decoded = vexa::decodeBase64(text);
    if (decoded && (decoded->size() > text.size() || vexa::encodeBase64(*decoded) != text)) {
        std::abort(); // accepted text is canonical: it encodes back to itself
    }

    const std::optional<vexa::BasicCredentials> credentials = vexa::decodeBasicCredentials(text);
    if (credentials) {
        const bool withinLimits = !credentials->user.empty() &&
                                  credentials->user.size() <= vexa::kMaxUserBytes &&
                                  credentials->password.size() <= vexa::kMaxPasswordBytes;
        const bool clean = credentials->user.find_first_of(std::string_view(":\0", 2)) == std::string::npos &&
                           credentials->password.find('\0') == std::string::npos;
        const std::string again =
            "Basic " + vexa::encodeBase64(credentials->user + ":" + credentials->password);
        const std::optional<vexa::BasicCredentials> reread = vexa::decodeBasicCredentials(again);
        if (!withinLimits || !clean || !reread || reread->user != credentials->user ||
            reread->password != credentials->password) {
            std::abort();
        }
    }
    return 0;
}
