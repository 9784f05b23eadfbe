/*
 * Hashes passwords through crypt(3), computes keyed digests with OpenSSL, draws random bytes from
 * the kernel and reads files that must stay private. A stored hash is first recognised by its
 * prefix and then passed back as the setting, because a crypt(3) hash carries its own method, cost
 * and salt. Hashing reports failure as an empty string, while the digest, the random bytes and the
 * file reading throw std::runtime_error. No function keeps state between calls.
 */
#include "PasswordHashing.h"

#include "PasswordFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <crypt.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa {
namespace {

// One byte of the library's size goes to the terminating NUL. The build stops if the two limits
// drift apart.
static_assert(kMaxHashedPasswordBytes == CRYPT_MAX_PASSPHRASE_SIZE - 1, "crypt(3)'s limit");

/// crypt(3) prefixes of the salted, slow methods accepted.
constexpr std::array<std::string_view, 8> kAcceptedPrefixes{"$y$",  "$gy$", "$7$", "$2b$",
                                                            "$2y$", "$2a$", "$6$", "$5$"};

/// Closes a descriptor when it goes.
class OpenFile {
public:
    // Takes over fd, which must be open: the destructor closes it without a check.
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() { ::close(fd_); }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // since.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool isCheckableHash(std::string_view hash) {
    // Only the start is compared, so "$6$" alone passes while "$1$..." does not.
    for (const std::string_view prefix : kAcceptedPrefixes) {
        if (hash.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

std::string_view checkableHashes() { return "a yescrypt, scrypt, bcrypt or SHA-crypt hash"; }

// With a complete hash as the setting, the result equals that hash when the password is right.
// Callers must treat an empty result as a failure.
std::string hashWithSetting(std::string_view password, const std::string& setting) {
    // crypt_r's working memory (about 32 KiB) is too much for some thread stacks.
    auto data = std::make_unique<crypt_data>();
    // A string_view need not end in NUL, which crypt_r relies on.
    const std::string phrase(password);
    const char* result = crypt_r(phrase.c_str(), setting.c_str(), data.get());
    // A failed crypt_r gives NULL or a string starting with "*".
    std::string hashed = result == nullptr || result[0] == '*' ? std::string() : std::string(result);
    // The result points into this memory, so it is copied before the wipe. Unlike memset,
    // explicit_bzero is not dropped as a dead store.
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
    // Without this check a failure could return the zeros the array starts with.
    if (made == nullptr || length != digest.size()) {
        throw std::runtime_error("cannot compute HMAC-SHA-256 (OpenSSL)");
    }
    return digest;
}

void fillWithRandomBytes(std::span<unsigned char> bytes) {
    constexpr std::size_t kMostPerCall = 256; // getentropy's limit
    // 600 bytes take calls of 256, 256 and 88; an empty span takes none.
    for (std::size_t at = 0; at < bytes.size(); at += kMostPerCall) {
        if (::getentropy(bytes.data() + at, std::min(kMostPerCall, bytes.size() - at)) != 0) {
            throw std::runtime_error(std::string("cannot make a salt: ") + std::strerror(errno));
        }
    }
}

std::string readPrivateFile(const std::string& path, std::string_view label, std::size_t maxBytes) {
    const std::string name = std::string(label) + " " + path + ": ";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw std::runtime_error(name + std::strerror(errno));
    }
    const OpenFile file(fd);
    struct stat status {};
    // Asks the descriptor, not the path, so the file judged is the file read even if the path is
    // replaced meanwhile.
    if (::fstat(fd, &status) != 0) {
        throw std::runtime_error(name + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw std::runtime_error(name + "not a regular file");
    }
    // Group reading is allowed (640); a file others can read, or anyone but its owner can change,
    // is not.
    if ((status.st_mode & (S_IRWXO | S_IWGRP)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        throw std::runtime_error(name + "can be read or written by other users (mode " + mode +
                                 "); make it private: chmod 600 " + path);
    }
    const std::string tooLarge = name + "larger than " + sizeText(maxBytes);
    // Refuses a large file before reading it; the loop below checks again, since the file can grow
    // after fstat.
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        throw std::runtime_error(tooLarge);
    }
    std::string text;
    std::array<char, 4096> chunk{};
    while (true) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            // A signal came before any byte was read, so nothing is lost by trying again.
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(name + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
        if (text.size() > maxBytes) {
            throw std::runtime_error(tooLarge);
        }
    }
    return text;
}

} // namespace vexa
