#pragma once

#include <stdexcept>
#include <string>

namespace vexa {

/// A failure of the capture service, carrying the text a client or the user sees.
class CaptureError : public std::runtime_error {
public:
    explicit CaptureError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vexa
