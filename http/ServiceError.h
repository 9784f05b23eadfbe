#pragma once

#include <stdexcept>
#include <string>

namespace vexa {

/// A failure of the service, carrying the text a client or the user sees: the server's start
/// and stop failures. The picture side derives its own failures from it.
class ServiceError : public std::runtime_error {
public:
    /// How a request that meets the failure is answered.
    enum class Answer {
        InternalError, ///< 500: this request failed; the next one tries again
        Unavailable,   ///< 503: the service gives nothing until it is started again
    };

    explicit ServiceError(const std::string& message, Answer answer = Answer::InternalError)
        : std::runtime_error(message), answer_(answer) {}

    Answer answer() const { return answer_; }

private:
    Answer answer_;
};

} // namespace vexa
