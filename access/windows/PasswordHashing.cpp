#include "PasswordHashing.h"

#include "PasswordFile.h"
#include "ScryptSetting.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#include <array>
#include <gcrypt.h>
#include <stdexcept>

namespace vexa {
namespace {

/// The largest costs checked: N = 2^20 with r = 8 takes 1 GiB, p = 16 sixteen times the time.
constexpr unsigned kMaxLog2N = 20;
constexpr std::uint32_t kMaxParallelism = 16;

/// libgcrypt is started once, before its first use, without secure memory (nothing here needs
/// pages kept from the swap file, and its warnings would go to standard error).
void startLibgcrypt() {
    static const bool started = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            throw std::runtime_error("libgcrypt is older than " GCRYPT_VERSION);
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)started;
}

bool checkableSetting(const ScryptSetting& setting) {
    // libgcrypt's scrypt has r = 8 built in.
    return setting.blockSize == ScryptSetting::kBlockSize && setting.log2N <= kMaxLog2N &&
           setting.parallelism <= kMaxParallelism;
}

} // namespace

bool isCheckableHash(std::string_view hash) {
    const std::optional<ScryptSetting> setting = ScryptSetting::parse(hash);
    return setting && checkableSetting(*setting);
}

std::string_view checkableHashes() { return "an scrypt hash ($7$ with r = 8)"; }

std::string hashWithSetting(std::string_view password, const std::string& setting) {
    const std::optional<ScryptSetting> parsed = ScryptSetting::parse(setting);
    if (!parsed || !checkableSetting(*parsed) || password.size() > kMaxHashedPasswordBytes) {
        return {};
    }
    startLibgcrypt();
    std::array<unsigned char, ScryptSetting::kKeyBytes> key{};
    const gcry_error_t failed = gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_SCRYPT,
                                                1 << parsed->log2N, parsed->salt.data(), parsed->salt.size(),
                                                parsed->parallelism, key.size(), key.data());
    std::string hash = failed ? std::string() : parsed->hashText(key);
    SecureZeroMemory(key.data(), key.size());
    return hash;
}

std::array<unsigned char, kKeyedDigestBytes> keyedDigest(std::span<const unsigned char> key,
                                                         std::string_view text) {
    startLibgcrypt();
    // With GCRY_MD_FLAG_HMAC the first buffer is the key.
    gcry_buffer_t buffers[2]{};
    buffers[0].size = buffers[0].len = key.size();
    buffers[0].data = const_cast<unsigned char*>(key.data());
    buffers[1].size = buffers[1].len = text.size();
    buffers[1].data = const_cast<char*>(text.data());
    std::array<unsigned char, kKeyedDigestBytes> digest{};
    if (gcry_md_hash_buffers(GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC, digest.data(), buffers, 2) != 0) {
        throw std::runtime_error("cannot compute HMAC-SHA-256 (libgcrypt)");
    }
    return digest;
}

void fillWithRandomBytes(std::span<unsigned char> bytes) {
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        throw std::runtime_error("cannot make a salt: BCryptGenRandom failed (NTSTATUS " +
                                 std::to_string(static_cast<unsigned long>(status)) + ")");
    }
}

} // namespace vexa
