#include "PasswordFile.h"

#include "BasicCredentials.h"
#include "PasswordFileText.h"
#include "PasswordHashing.h"
#include "PrivateFile.h"
#include "ScryptSetting.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace vexa {
namespace {

/// Longest file taken: ten thousand users fit.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

constexpr std::string_view kCryptAlphabet =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/// Characters of the hash itself (the last field) per method, and of SHA-crypt's longest salt.
constexpr std::size_t kHashChars256 = 43; // scrypt, yescrypt, SHA-256-crypt
constexpr std::size_t kHashCharsSha512 = 86;
constexpr std::size_t kBcryptSaltAndHashChars = 53;
constexpr std::size_t kMaxShaCryptSaltChars = 16;

bool inCryptAlphabet(std::string_view text) {
    return text.find_first_not_of(kCryptAlphabet) == std::string_view::npos;
}

/// Whether an accepted kind of hash has the form of a whole one: the hash field of its method's
/// length in crypt(3)'s alphabet after a setting of the method's form. Checked without hashing;
/// what the form cannot show (the parameters' values) one hash per kind shows.
bool hasCompleteForm(std::string_view hash) {
    const std::size_t last = hash.rfind('$');
    if (last == std::string_view::npos || last < 3) {
        return false;
    }
    const std::string_view field = hash.substr(last + 1);
    const std::string_view setting = hash.substr(0, last);
    if (!inCryptAlphabet(field)) {
        return false;
    }
    if (hash.starts_with("$7$")) {
        return field.size() == kHashChars256 && ScryptSetting::parse(hash).has_value();
    }
    if (hash.starts_with("$y$") || hash.starts_with("$gy$")) {
        // "$y$" parameters "$" salt "$" hash
        const std::size_t fields = static_cast<std::size_t>(std::count(setting.begin(), setting.end(), '$'));
        return field.size() == kHashChars256 && fields == 3;
    }
    if (hash.starts_with("$2")) {
        // "$2b$" two digits of cost "$" 22 characters of salt and 31 of hash
        return setting.size() == 6 && std::isdigit(static_cast<unsigned char>(setting[4])) != 0 &&
               std::isdigit(static_cast<unsigned char>(setting[5])) != 0 &&
               field.size() == kBcryptSaltAndHashChars;
    }
    // SHA-crypt: "$6$" ["rounds=N$"] salt "$" hash
    const std::size_t saltStart = setting.find('$', 1) + 1;
    std::string_view salt = setting.substr(saltStart);
    if (salt.starts_with("rounds=")) {
        const std::size_t roundsEnd = salt.find('$');
        if (roundsEnd == std::string_view::npos) {
            return false;
        }
        const std::string_view rounds = salt.substr(7, roundsEnd - 7);
        if (rounds.empty() || rounds.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        salt.remove_prefix(roundsEnd + 1);
    }
    const std::size_t expected = hash.starts_with("$6$") ? kHashCharsSha512 : kHashChars256;
    return field.size() == expected && salt.size() <= kMaxShaCryptSaltChars &&
           salt.find('$') == std::string_view::npos;
}

/// The method and cost of a hash without its salt ("$y$j9T$", "$6$rounds=9000$", "$2b$12$",
/// "$7$CU..../....", "$6$" for the default rounds): hashes of one kind cost the same to check.
std::string kindOf(std::string_view hash) {
    const std::size_t methodEnd = hash.find('$', 1) + 1;
    const std::string_view method = hash.substr(0, methodEnd);
    const std::string_view rest = hash.substr(methodEnd);
    if (method == "$7$") {
        return std::string(hash.substr(0, methodEnd + 11)); // N (1 character), r and p (5 each)
    }
    if (method == "$6$" || method == "$5$") {
        const bool rounds = rest.starts_with("rounds=");
        return std::string(method) + (rounds ? std::string(rest.substr(0, rest.find('$') + 1)) : "");
    }
    return std::string(method) + std::string(rest.substr(0, rest.find('$') + 1)); // yescrypt, bcrypt
}

/// The hash of the empty password with `hash` as setting, and how long it took.
std::string timedHash(const std::string& hash, std::chrono::steady_clock::duration& took) {
    const auto start = std::chrono::steady_clock::now();
    std::string result = hashWithSetting("", hash);
    took = std::chrono::steady_clock::now() - start;
    return result;
}

/// Compares without stopping at the first difference; the lengths of hashes of one setting are
/// equal and not secret.
bool equalInConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

/// The leading part of a hash that names its method and cost: everything up to its last "$" (the
/// salt follows it, or for bcrypt salt and hash together).
std::string settingOf(const std::string& hash) { return hash.substr(0, hash.rfind('$') + 1); }

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw std::runtime_error("password file " + name + ": " + why);
}

} // namespace

PasswordFile PasswordFile::load(const std::string& path, std::stop_token stop) {
    return parse(readPrivateFile(path, "password file", kMaxFileBytes), path, std::move(stop));
}

PasswordFile PasswordFile::parse(std::string_view bytes, const std::string& name, std::stop_token stop) {
    std::string_view text = passwordFileText(bytes, name);
    PasswordFile file;
    // Per kind of hash: its first hash and the line it is on; hashes of one kind cost the same.
    struct Kind {
        std::string hash;
        std::string where;
    };
    std::map<std::string, Kind> kinds;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            refuse(name, where + "expected user:hash");
        }
        const std::string user(line.substr(0, colon));
        const std::string hash(line.substr(colon + 1));
        if (!isValidUserName(user)) {
            refuse(name, where + "not a valid user name");
        }
        if (!isCheckableHash(hash)) {
            refuse(name, where + "the password must be " + std::string(checkableHashes()) +
                             " (make one with vexa-server --hash-password), never plain text");
        }
        if (!hasCompleteForm(hash)) {
            refuse(name, where + "not a complete password hash");
        }
        if (!file.hashes_.emplace(user, hash).second) {
            refuse(name, where + "user " + user + " appears twice");
        }
        kinds.try_emplace(kindOf(hash), Kind{hash, where});
    }
    if (file.hashes_.empty()) {
        refuse(name, "no users");
    }
    // One hash per kind: that its parameters work (a complete hash reproduces its own length and
    // setting), and which kind is costliest. Unknown users are checked against a hash of that
    // kind, so that they take as long as its users.
    std::chrono::steady_clock::duration slowest{-1};
    for (const auto& [kind, sample] : kinds) {
        if (stop.stop_requested()) {
            throw std::runtime_error("password file " + name + ": reading stopped");
        }
        std::chrono::steady_clock::duration took{};
        const std::string probe = timedHash(sample.hash, took);
        if (probe.empty() || probe.size() != sample.hash.size() ||
            !probe.starts_with(settingOf(sample.hash))) {
            refuse(name, sample.where + "not a complete password hash");
        }
        if (took > slowest) {
            slowest = took;
            file.decoyHash_ = sample.hash;
        }
    }
    if (kinds.size() > 1) {
        std::string list;
        for (const auto& [kind, sample] : kinds) {
            list += (list.empty() ? "" : ", ") + kind;
        }
        file.costWarning_ = "password file " + name + ": its hashes are of different methods or costs (" +
                            list +
                            "); the users of cheaper ones can be told apart by the time a check takes: "
                            "make them all with vexa-server --hash-password";
    }
    return file;
}

bool PasswordFile::verify(std::string_view user, std::string_view password) const {
    const auto found = hashes_.find(user);
    const bool known = found != hashes_.end();
    const std::string& hash = known ? found->second : decoyHash_;
    const std::string computed = hashWithSetting(password, hash);
    const bool same = equalInConstantTime(computed, hash);
    return known && same && !computed.empty();
}

std::string hashPassword(std::string_view password) {
    if (password.size() > kMaxHashedPasswordBytes) {
        throw std::runtime_error("the password is longer than " + std::to_string(kMaxHashedPasswordBytes) +
                                 " bytes");
    }
    std::array<unsigned char, 16> salt{};
    fillWithRandomBytes(salt);
    std::string hash = hashWithSetting(password, ScryptSetting::withSalt(salt).text());
    if (hash.empty()) {
        throw std::runtime_error("cannot hash the password");
    }
    return hash;
}

} // namespace vexa
