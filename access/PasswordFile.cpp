#include "PasswordFile.h"

#include "BasicCredentials.h"
#include "PasswordFileText.h"
#include "PasswordHashing.h"
#include "ScryptSetting.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>

namespace vexa {
namespace {

/// Longest file taken: thousands of users fit.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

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

PasswordFile PasswordFile::load(const std::string& path) {
    return parse(readPrivateFile(path, "password file", kMaxFileBytes), path);
}

PasswordFile PasswordFile::parse(std::string_view bytes, const std::string& name) {
    std::string_view text = passwordFileText(bytes, name);
    PasswordFile file;
    // Per kind of hash: the quickest of its checks so far (a busy moment only adds time) and one
    // of its hashes.
    std::map<std::string, std::pair<std::chrono::steady_clock::duration, std::string>> kinds;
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
        // A complete hash reproduces its own length; a cut or damaged one cannot match anything.
        std::chrono::steady_clock::duration probeTime{};
        const std::string probe = timedHash(hash, probeTime);
        if (probe.empty() || probe.size() != hash.size() || !probe.starts_with(settingOf(hash))) {
            refuse(name, where + "not a complete password hash");
        }
        if (!file.hashes_.emplace(user, hash).second) {
            refuse(name, where + "user " + user + " appears twice");
        }
        const auto kind = kinds.try_emplace(kindOf(hash), probeTime, hash).first;
        kind->second.first = std::min(kind->second.first, probeTime);
    }
    if (file.hashes_.empty()) {
        refuse(name, "no users");
    }
    // Unknown users are checked against a hash of the costliest kind, so that they take as long
    // as its users. Each kind is timed once more, so that one busy moment cannot decide.
    std::chrono::steady_clock::duration slowest{-1};
    for (auto& [kind, timing] : kinds) {
        std::chrono::steady_clock::duration again{};
        timedHash(timing.second, again);
        timing.first = std::min(timing.first, again);
        if (timing.first > slowest) {
            slowest = timing.first;
            file.decoyHash_ = timing.second;
        }
    }
    if (kinds.size() > 1) {
        std::string list;
        for (const auto& [kind, timing] : kinds) {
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
