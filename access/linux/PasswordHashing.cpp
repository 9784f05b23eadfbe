/*
 * Provides password hashing through libcrypt, keyed digests through OpenSSL and random bytes
 * through getentropy. The functions share no mutable state. Failure is reported in two ways:
 * hashWithSetting returns an empty string, which its caller must test for, while keyedDigest and
 * fillWithRandomBytes throw.
 */
#include "PasswordHashing.h"

#include "PasswordFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <crypt.h>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdexcept>
#include <sys/random.h>

namespace vexa {
namespace {

// CRYPT_MAX_PASSPHRASE_SIZE counts the terminating null, hence the minus 1.
static_assert(kMaxHashedPasswordBytes == CRYPT_MAX_PASSPHRASE_SIZE - 1, "crypt(3)'s limit");

/// crypt(3) prefixes of the salted, slow methods accepted.
constexpr std::array<std::string_view, 8> kAcceptedPrefixes{"$y$",  "$gy$", "$7$", "$2b$",
                                                            "$2y$", "$2a$", "$6$", "$5$"};

} // namespace

// Only the prefix decides here; broken parameters behind it show when hashWithSetting returns an
// empty string.
bool isCheckableHash(std::string_view hash) {
    for (const std::string_view prefix : kAcceptedPrefixes) {
        if (hash.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

std::string_view checkableHashes() { return "a yescrypt, scrypt, bcrypt or SHA-crypt hash"; }

std::string hashWithSetting(std::string_view password, const std::string& setting) {
    // crypt_r's working memory (about 32 KiB) is too much for some thread stacks.
    auto data = std::make_unique<crypt_data>();
    // crypt_r needs a null-terminated string, which a string_view does not promise.
    const std::string phrase(password);
    // crypt_r takes method, cost and salt from the start of the setting, so a stored hash used as
    // setting is reproduced by its own password.
    const char* result = crypt_r(phrase.c_str(), setting.c_str(), data.get());
    // A failed crypt_r gives NULL or a string starting with "*".
    std::string hashed = result == nullptr || result[0] == '*' ? std::string() : std::string(result);
    // Must follow the copy into `hashed`, because the result points into this memory. Unlike
    // memset, explicit_bzero is not optimised away before the memory is freed.
    explicit_bzero(data.get(), sizeof(crypt_data));
    return hashed;
}

std::array<unsigned char, kKeyedDigestBytes> keyedDigest(std::span<const unsigned char> key,
                                                         std::string_view text) {
    std::array<unsigned char, kKeyedDigestBytes> digest{};
    unsigned int length = 0;
    const unsigned char* made =
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data(), &length);
    // Throwing keeps a failed call from returning the zeroed digest, which would give different
    // texts the same tag.
    if (made == nullptr || length != digest.size()) {
        throw std::runtime_error("cannot compute HMAC-SHA-256 (OpenSSL)");
    }
    return digest;
}

void fillWithRandomBytes(std::span<unsigned char> bytes) {
    constexpr std::size_t kMostPerCall = 256; // getentropy's limit
    // A request for 600 bytes is filled as 256, 256 and 88; an empty span makes no call.
    for (std::size_t at = 0; at < bytes.size(); at += kMostPerCall) {
        if (::getentropy(bytes.data() + at, std::min(kMostPerCall, bytes.size() - at)) != 0) {
            throw std::runtime_error(std::string("cannot make a salt: ") + std::strerror(errno));
        }
    }
}

} // namespace vexa
