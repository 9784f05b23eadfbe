#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexa {

/// Longest user name and longest password taken from a request (bytes). Longer ones are refused
/// before any hashing, so a long value costs no more than a short one.
inline constexpr std::size_t kMaxUserBytes = 256;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

/// Whether `user` can stand in a password file: not empty, no colon, no control characters.
bool isValidUserName(std::string_view user);

/// A user name and password from an Authorization header of the Basic scheme.
struct BasicCredentials {
    std::string user;
    std::string password;
};

/// Standard Base64 (RFC 4648, with padding, no line breaks, unused bits zero); nothing for any
/// other text.
std::optional<std::string> decodeBase64(std::string_view text);

/// Standard Base64 with padding.
std::string encodeBase64(std::string_view bytes);

/// The credentials of an Authorization value "Basic TOKEN" (scheme in any letter case, blanks
/// around the token allowed): TOKEN decoded, split at its first colon. Nothing when the scheme is
/// another, the token is not Base64, there is no colon, the user is empty, a NUL byte is present
/// (the password hash would stop reading there) or a part is over its limit.
std::optional<BasicCredentials> decodeBasicCredentials(std::string_view authorization);

} // namespace vexa
