#pragma once

#include <string_view>

namespace vexa {

/// What the server asks of the users it lets in: whether a password is the right one for a user.
class PasswordCheck {
public:
    virtual ~PasswordCheck() = default;
    /// Whether `password` is the password of `user`. Thread-safe.
    virtual bool verify(std::string_view user, std::string_view password) const = 0;
};

} // namespace vexa
