#pragma once

#include <stdexcept>
#include <string>

namespace vexa {

/// Text that does not read as what it should be (a number that is none), carrying the system's
/// text for it: what the client of a request or the user of a command line is shown.
class TextError : public std::runtime_error {
public:
    explicit TextError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vexa
