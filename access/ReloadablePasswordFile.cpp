#include "ReloadablePasswordFile.h"

#include <utility>

namespace vexa {

ReloadablePasswordFile::ReloadablePasswordFile(std::string path)
    : path_(std::move(path)), file_(std::make_shared<const PasswordFile>(PasswordFile::load(path_))) {}

std::shared_ptr<const PasswordFile> ReloadablePasswordFile::reload(std::stop_token stop) {
    // Read and checked (slow hashes included) before the lock: checks go on meanwhile.
    auto fresh = std::make_shared<const PasswordFile>(PasswordFile::load(path_, std::move(stop)));
    const std::lock_guard lock(mutex_);
    file_ = fresh;
    ++generation_;
    return fresh;
}

std::shared_ptr<const PasswordFile> ReloadablePasswordFile::current() const {
    const std::lock_guard lock(mutex_);
    return file_;
}

bool ReloadablePasswordFile::verify(std::string_view user, std::string_view password) const {
    // The hash is computed outside the lock, against the users taken when the check began.
    return current()->verify(user, password);
}

} // namespace vexa
