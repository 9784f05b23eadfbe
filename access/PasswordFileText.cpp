#include "PasswordFileText.h"

#include <stdexcept>

namespace vexa {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

/// "UTF-16 LE" or "UTF-16 BE" when the bytes are UTF-16; empty otherwise. Without a byte order
/// mark the zero bytes tell: a user:hash line is mostly ASCII, whose characters have their zero
/// byte second (LE) or first (BE); UTF-8 text has no zero byte at all.
std::string_view utf16EncodingOf(std::string_view bytes) {
    if (bytes.starts_with(kUtf16LittleEndianMark)) {
        return "UTF-16 LE";
    }
    if (bytes.starts_with(kUtf16BigEndianMark)) {
        return "UTF-16 BE";
    }
    std::size_t zerosAtEven = 0;
    std::size_t zerosAtOdd = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            ++(i % 2 == 0 ? zerosAtEven : zerosAtOdd);
        }
    }
    if (zerosAtOdd > zerosAtEven) {
        return "UTF-16 LE";
    }
    if (zerosAtEven > zerosAtOdd) {
        return "UTF-16 BE";
    }
    return {};
}

} // namespace

std::string_view passwordFileText(std::string_view bytes, const std::string& name) {
    if (const std::string_view encoding = utf16EncodingOf(bytes); !encoding.empty()) {
        throw std::runtime_error("password file " + name + ": the file is saved as " + std::string(encoding) +
                                 "; save it as UTF-8: in Notepad with Save As and the encoding UTF-8, in "
                                 "PowerShell with Out-File -Encoding utf8 (its >> writes UTF-16)");
    }
    if (bytes.starts_with(kUtf8Mark)) {
        bytes.remove_prefix(kUtf8Mark.size());
    }
    return bytes;
}

} // namespace vexa
