#include "PasswordFile.h"

#include "BasicCredentials.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <crypt.h>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa {
namespace {

static_assert(kMaxHashedPasswordBytes == CRYPT_MAX_PASSPHRASE_SIZE - 1, "crypt(3)'s limit");

/// Longest file taken: thousands of users fit.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

/// crypt(3) prefixes of the salted, slow methods accepted.
constexpr std::array<std::string_view, 8> kAcceptedPrefixes{"$y$",  "$gy$", "$7$", "$2b$",
                                                            "$2y$", "$2a$", "$6$", "$5$"};

bool acceptedMethod(std::string_view hash) {
    for (const std::string_view prefix : kAcceptedPrefixes) {
        if (hash.starts_with(prefix)) {
            return true;
        }
    }
    return false;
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

/// crypt_r over owned working memory (about 32 KiB, too much for some thread stacks). `setting` is
/// a salt string or a whole stored hash.
std::string cryptText(std::string_view password, const std::string& setting) {
    auto data = std::make_unique<crypt_data>();
    const std::string phrase(password);
    const char* result = crypt_r(phrase.c_str(), setting.c_str(), data.get());
    // A failed crypt_r gives NULL or a string starting with "*".
    std::string hashed = result == nullptr || result[0] == '*' ? std::string() : std::string(result);
    explicit_bzero(data.get(), sizeof(crypt_data));
    return hashed;
}

/// cryptText of the empty password with `hash` as setting, and how long it took.
std::string timedCrypt(const std::string& hash, std::chrono::steady_clock::duration& took) {
    const auto start = std::chrono::steady_clock::now();
    std::string result = cryptText("", hash);
    took = std::chrono::steady_clock::now() - start;
    return result;
}

/// Compares without stopping at the first difference; the lengths of crypt results of one
/// setting are equal and not secret.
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

std::string readOwnFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        refuse(path, std::strerror(errno));
    }
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        refuse(path, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        refuse(path, "not a regular file");
    }
    // Group reading is allowed (640); a file others can read, or anyone but its owner can change,
    // is not.
    if ((status.st_mode & (S_IRWXO | S_IWGRP)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        refuse(path, std::string("can be read or written by other users (mode ") + mode +
                         "); make it private: chmod 600 " + path);
    }
    if (static_cast<std::uint64_t>(status.st_size) > kMaxFileBytes) {
        refuse(path, "larger than 1 MiB");
    }
    std::string text;
    std::array<char, 4096> chunk{};
    while (true) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            refuse(path, std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
        if (text.size() > kMaxFileBytes) {
            refuse(path, "larger than 1 MiB");
        }
    }
    return text;
}

} // namespace

PasswordFile PasswordFile::load(const std::string& path) { return parse(readOwnFile(path), path); }

PasswordFile PasswordFile::parse(std::string_view text, const std::string& name) {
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
        if (!acceptedMethod(hash)) {
            refuse(name, where + "the password must be a yescrypt, scrypt, bcrypt or SHA-crypt hash "
                                 "(make one with vexa-server --hash-password), never plain text");
        }
        // A complete hash reproduces its own length; a cut or damaged one cannot match anything.
        std::chrono::steady_clock::duration probeTime{};
        const std::string probe = timedCrypt(hash, probeTime);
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
        timedCrypt(timing.second, again);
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
    const std::string computed = cryptText(password, hash);
    const bool same = equalInConstantTime(computed, hash);
    return known && same && !computed.empty();
}

std::string hashPassword(std::string_view password) {
    if (password.size() > kMaxHashedPasswordBytes) {
        throw std::runtime_error("the password is longer than " + std::to_string(kMaxHashedPasswordBytes) +
                                 " bytes");
    }
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting.data(), static_cast<int>(setting.size())) == nullptr) {
        throw std::runtime_error(std::string("cannot make a salt: ") + std::strerror(errno));
    }
    std::string hash = cryptText(password, setting.data());
    if (hash.empty()) {
        throw std::runtime_error(std::string("cannot hash the password: ") + std::strerror(errno));
    }
    return hash;
}

} // namespace vexa
