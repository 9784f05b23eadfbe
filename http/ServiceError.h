#pragma once

#include <stdexcept>
#include <string>

namespace vexa {

/// A failure of the service, carrying the text a client or the user sees: the server's start
/// and stop failures, refused integer text. The picture side derives its own failures from it.
class ServiceError : public std::runtime_error {
public:
    explicit ServiceError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vexa
