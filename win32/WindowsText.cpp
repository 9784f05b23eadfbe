/*
 * Converts text between UTF-8 and the UTF-16 of the wide API, and builds error messages on top of
 * that. Both conversions measure first and then fill a string of that exact size.
 */
#include "WindowsText.h"

#include <windows.h>

namespace vexa {

std::wstring wideFromUtf8(std::string_view text) {
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // With an explicit input length no terminator is expected or counted, so embedded NULs
    // survive.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string utf8FromWide(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                        nullptr, nullptr);
    return narrow;
}

std::string systemErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own allocation through the cast
    // argument. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return {};
    }
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    // The view points into the system's buffer, so the copy must be made before LocalFree.
    std::string result = utf8FromWide(text);
    LocalFree(buffer);
    return result;
}

std::runtime_error lastErrorOf(std::string_view step) {
    // Read first, since later calls may overwrite the thread's last error.
    const DWORD code = GetLastError();
    std::string text = systemErrorText(code);
    if (text.empty()) {
        text = "error " + std::to_string(code);
    }
    return std::runtime_error(std::string(step) + ": " + text);
}

} // namespace vexa
