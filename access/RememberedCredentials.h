#pragma once

#include "PasswordHashing.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vexa {

/// Credentials that passed a full password check, so that the same client's next requests are
/// let in without the slow hash. Neither the password nor the Authorization value is kept: only
/// a keyed hash of the value (HMAC-SHA-256 under a random key made for this process alone), with
/// its user, the password file's generation it was checked against and the moment it expires.
/// An entry is good for kRememberFor from its check; at most kCapacity are kept, the one that
/// expires first making room. A newer password file (another generation) and a failed check for
/// the user end an entry. Thread-safe.
class RememberedCredentials {
public:
    using Clock = std::chrono::steady_clock;
    /// How long a checked Authorization value is let in without another check.
    static constexpr std::chrono::minutes kRememberFor{5};
    /// Values remembered at once (about 150 bytes each).
    static constexpr std::size_t kCapacity = 4096;

    /// Makes the process's key; throws std::runtime_error when the system gives no random bytes.
    RememberedCredentials();

    /// Whether `authorization` passed a check for `user` against the file of `generation` less
    /// than kRememberFor before `now`.
    bool contains(std::string_view authorization, std::string_view user, std::uint64_t generation,
                  Clock::time_point now);
    /// `authorization` passed a check for `user` against the file of `generation` at `now`.
    void remember(std::string_view authorization, std::string_view user, std::uint64_t generation,
                  Clock::time_point now);
    /// A check for `user` failed: none of its values is let in without a check any more.
    void forgetUser(std::string_view user);

    std::size_t size() const;

private:
    using Tag = std::array<unsigned char, kKeyedDigestBytes>;
    struct Entry {
        std::string user;
        std::uint64_t generation = 0;
        Clock::time_point expires;
    };
    Tag tagOf(std::string_view authorization) const;
    void makeRoom(Clock::time_point now);

    std::array<unsigned char, 32> key_{};
    mutable std::mutex mutex_;
    std::map<Tag, Entry> entries_;
};

} // namespace vexa
