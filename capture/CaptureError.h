#pragma once

#include "ServiceError.h"

#include <string>

namespace vexa {

/// A failure of taking, scaling, stamping or encoding a picture, carrying the text a client or
/// the user sees.
class CaptureError : public ServiceError {
public:
    explicit CaptureError(const std::string& message) : ServiceError(message) {}
};

} // namespace vexa
