#pragma once

#include "PasswordCheck.h"

#include <map>
#include <stop_token>
#include <string>
#include <string_view>

namespace vexa {

/// Longest password a hash can be made of or checked against (bytes; libcrypt's limit, kept by
/// every build so that a file serves them all); a longer one never matches any line of the file.
inline constexpr std::size_t kMaxHashedPasswordBytes = 511;

/// The users allowed in, read from a file of "user:hash" lines. Each hash is a salted, slow,
/// standard password hash in crypt(3) form. Every build checks scrypt ($7$ with r = 8, what
/// --hash-password writes); on POSIX libcrypt also checks yescrypt, gost-yescrypt, scrypt of any
/// r, bcrypt and SHA-crypt ($6$, $5$). Plain text and weak hashes (DES, MD5, NT) are refused.
class PasswordFile : public PasswordCheck {
public:
    /// Reads the file. Throws std::runtime_error with a message naming the file (and the line) when
    /// it cannot be read, is not a regular file, others may read or change it (readPrivateFile's rule),
    /// has a line that is not "user:hash" with an accepted hash, names a
    /// user twice, or names no user. Empty lines and lines starting with "#" are skipped.
    /// Each line's form is checked without hashing; one hash per kind of hash (method and cost)
    /// checks the parameters and times the kind. A stop requested through `stop` ends the
    /// reading before the next hash, with std::runtime_error.
    static PasswordFile load(const std::string& path, std::stop_token stop = {});
    /// The same rules for the bytes of a file (the permission check aside), read as
    /// passwordFileText reads them.
    static PasswordFile parse(std::string_view bytes, const std::string& name, std::stop_token stop = {});

    /// Whether `password` is the password of `user`. Costs one hash computation whether or not the
    /// user exists (for an unknown user, one of the file's costliest kind), and compares the
    /// results in constant time. Thread-safe.
    bool verify(std::string_view user, std::string_view password) const override;

    std::size_t userCount() const { return hashes_.size(); }

    /// A line for the log when the hashes differ in method or cost (a check's time then tells a
    /// user of a cheaper hash from an unknown name); empty otherwise.
    const std::string& costWarning() const { return costWarning_; }

private:
    std::map<std::string, std::string, std::less<>> hashes_;
    std::string decoyHash_; ///< the costliest hash of the file, checked for users not in it
    std::string costWarning_;
};

/// A new scrypt hash of `password` (ScryptSetting's parameters) with a fresh random salt, for a
/// line of the file. Throws
/// std::runtime_error when the password is longer than kMaxHashedPasswordBytes or the system
/// cannot make one.
std::string hashPassword(std::string_view password);

} // namespace vexa
