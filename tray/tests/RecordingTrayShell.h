#pragma once

#include "TrayIconShell.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <vector>

namespace vexa::testing {

/// A TrayIconShell that records every request with a copy of its record and answers from a script:
/// each request takes the next scripted answer, and succeeds once the script is used up.
class RecordingTrayShell final : public TrayIconShell {
public:
    struct Request {
        NotifyIconMessage message;
        NotifyIconRecord record;
    };

    explicit RecordingTrayShell(std::uint16_t version = 6, bool retry = true)
        : version_(version), retry_(retry) {}

    bool notifyIcon(NotifyIconMessage message, const NotifyIconRecord& record) override {
        requests.push_back({message, record});
        if (failures.empty()) {
            lastError_ = ShellError::None;
            return true;
        }
        lastError_ = failures.front();
        failures.pop_front();
        return false;
    }
    std::uint16_t shellVersion() const override { return version_; }
    bool timeoutRetry() const override { return retry_; }
    ShellError lastError() const override { return lastError_; }
    bool hasPicture() const override { return picture; }
    void pause(std::chrono::milliseconds duration) override { pauses.push_back(duration); }
    void iconAdded() override { ++adds; }

    /// Makes the next `count` requests fail with `error`.
    void failNext(ShellError error, std::size_t count = 1) { failures.insert(failures.end(), count, error); }

    bool picture = true;
    std::vector<Request> requests;
    std::deque<ShellError> failures;
    std::vector<std::chrono::milliseconds> pauses;
    int adds = 0; ///< iconAdded() calls

private:
    std::uint16_t version_;
    bool retry_;
    ShellError lastError_ = ShellError::None;
};

} // namespace vexa::testing
