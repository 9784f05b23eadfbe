#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vexa {

/// Where lines about the service go (standard error, which the journal keeps for a user unit).
using CaptureLogSink = std::function<void(const std::string& line)>;

/// The ordinary sink: one whole line on standard error.
void writeToStandardError(const std::string& line);

/// Lines about failed captures, limited so that a broken screen cannot flood the log: the first
/// failure of a kind (its text) is written at once; more of that kind within the interval are
/// counted, and the count goes with the next line of that kind once the interval has passed.
class CaptureFailureLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kInterval{60};
    /// Kinds remembered at once; when every one of them was written within the interval, a new
    /// kind is counted nowhere and not written.
    static constexpr std::size_t kMaxKinds = 64;

    explicit CaptureFailureLog(CaptureLogSink sink, std::function<Clock::time_point()> now = Clock::now);

    /// Tells of one failed capture with the text the client was given. Thread-safe; never throws.
    void failed(const std::string& message) noexcept;

private:
    struct Kind {
        Clock::time_point written;
        std::size_t unwritten = 0; ///< failures of this kind since that line
    };
    /// Forgets the kinds whose last line is older than the interval (with their counts).
    void forgetOldKinds(Clock::time_point now);

    CaptureLogSink sink_;
    std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::map<std::string, Kind> kinds_;
};

} // namespace vexa
