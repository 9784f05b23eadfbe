#pragma once

#include "ServiceError.h"

#include <string>

namespace vexa {

/// A failure of taking, scaling, stamping or encoding a picture, carrying the text a client or
/// the user sees.
class CaptureError : public ServiceError {
public:
    explicit CaptureError(const std::string& message, Answer answer = Answer::InternalError)
        : ServiceError(message, answer) {}
};

} // namespace vexa
