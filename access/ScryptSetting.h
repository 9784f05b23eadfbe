#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexa {

/// The crypt(3) form of an scrypt hash, "$7$" followed by N (one character, its base-2
/// logarithm), r and p (five characters each), the salt, "$" and 43 characters of hash: what
/// libcrypt reads and writes, so that one password file serves every build.
struct ScryptSetting {
    /// The parameters --hash-password writes: N = 2^14, r = 8, p = 1 (16 MiB of memory per check).
    static constexpr unsigned kLog2N = 14;
    static constexpr std::uint32_t kBlockSize = 8;
    static constexpr std::uint32_t kParallelism = 1;
    /// Bytes of the derived key in a hash.
    static constexpr std::size_t kKeyBytes = 32;

    unsigned log2N = kLog2N;
    std::uint32_t blockSize = kBlockSize;     ///< r
    std::uint32_t parallelism = kParallelism; ///< p
    std::string salt;                         ///< the salt as written; its characters are the salt's bytes

    /// Reads the method, parameters and salt of a setting or a whole hash; nullopt when the text
    /// is not one.
    static std::optional<ScryptSetting> parse(std::string_view text);
    /// The default parameters with a salt written from `randomBytes`.
    static ScryptSetting withSalt(std::span<const unsigned char> randomBytes);

    /// "$7$" with the parameters and the salt, without the "$" that ends it.
    std::string text() const;
    /// The whole hash: the setting, "$" and `key` written out.
    std::string hashText(std::span<const unsigned char> key) const;
};

/// `bytes` in crypt(3)'s base 64 ("./0-9A-Za-z"), least significant bits first, 3 bytes to 4
/// characters; a short tail takes as many characters as its bits need.
std::string cryptBase64(std::span<const unsigned char> bytes);

} // namespace vexa
