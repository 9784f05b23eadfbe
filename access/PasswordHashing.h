#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vexa {

/// What the password file needs of the system: the hashes it can check, a keyed digest and random
/// salts. One implementation per platform.

/// Whether this build checks hashes of this method and these parameters.
bool isCheckableHash(std::string_view hash);

/// The hashes this build checks, for a message about a line it refuses ("a yescrypt, scrypt,
/// ... hash").
std::string_view checkableHashes();

/// `password` hashed with `setting` (a salt setting or a whole stored hash): the whole hash in
/// crypt(3) form, or empty when it cannot be made (an unknown method, broken parameters).
std::string hashWithSetting(std::string_view password, const std::string& setting);

/// Bytes of a keyedDigest.
inline constexpr std::size_t kKeyedDigestBytes = 32;

/// HMAC-SHA-256 of `text` under `key`: a tag that tells equal texts apart from others without
/// keeping the text, and that nobody without the key can make for a text of their choosing.
/// Throws std::runtime_error when the system's library cannot compute it.
std::array<unsigned char, kKeyedDigestBytes> keyedDigest(std::span<const unsigned char> key,
                                                         std::string_view text);

/// Fills `bytes` from the system's random generator; throws std::runtime_error when it fails.
void fillWithRandomBytes(std::span<unsigned char> bytes);

} // namespace vexa
