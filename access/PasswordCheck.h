#pragma once

#include <cstdint>
#include <string_view>

namespace vexa {

/// What the server asks of the users it lets in: whether a password is the right one for a user.
class PasswordCheck {
public:
    virtual ~PasswordCheck() = default;
    /// Whether `password` is the password of `user`. Thread-safe.
    virtual bool verify(std::string_view user, std::string_view password) const = 0;
    /// Which set of users verify() checks against: it changes whenever the users may have
    /// changed (a password file read again), so that what was checked before is checked anew.
    /// Thread-safe.
    virtual std::uint64_t generation() const { return 0; }
};

} // namespace vexa
