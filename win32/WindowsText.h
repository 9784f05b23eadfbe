#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vexa {

/// UTF-8 (our text inside) to UTF-16 (the wide API). Invalid sequences become U+FFFD.
std::wstring wideFromUtf8(std::string_view text);

/// UTF-16 from the wide API to UTF-8. Unpaired surrogates become U+FFFD.
std::string utf8FromWide(std::wstring_view text);

/// The system's text for an error number (GetLastError, WSAGetLastError, an HRESULT) in the
/// user's language, without the line break the system puts at its end; empty when the
/// system has no text for it.
std::string systemErrorText(unsigned long code);

/// The error of a failed system call, read from GetLastError at once: the step that failed,
/// then the system's text, e.g. "RegisterClassExW: Invalid parameter."; the error number where
/// the system has no text.
std::runtime_error lastErrorOf(std::string_view step);

} // namespace vexa
