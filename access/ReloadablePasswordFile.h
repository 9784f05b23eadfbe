#pragma once

#include "PasswordCheck.h"
#include "PasswordFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vexa {

/// The users of a password file that can be read again while the server runs: checks in flight
/// finish against the users they started with, and a file refused on rereading leaves the users
/// as they were.
class ReloadablePasswordFile : public PasswordCheck {
public:
    /// Reads the file; throws as PasswordFile::load does.
    explicit ReloadablePasswordFile(std::string path);

    /// Reads the file again and, when it is taken, checks from now on against its users. Throws
    /// as PasswordFile::load does (a stop requested included), keeping the users read before.
    /// Returns the users now in use.
    std::shared_ptr<const PasswordFile> reload(std::stop_token stop = {});

    /// The users in use now.
    std::shared_ptr<const PasswordFile> current() const;

    const std::string& path() const { return path_; }

    /// Whether `password` is the password of `user` among the users in use now. Thread-safe.
    bool verify(std::string_view user, std::string_view password) const override;
    /// Counts the files taken: one more with each reload that is taken.
    std::uint64_t generation() const override { return generation_; }

private:
    const std::string path_;
    mutable std::mutex mutex_;
    std::shared_ptr<const PasswordFile> file_;
    std::atomic<std::uint64_t> generation_{0};
};

} // namespace vexa
