#pragma once

#include "NotifyIconShell.h"

#include <cstddef>
#include <deque>
#include <map>
#include <vector>

namespace vexa {

/// A notify-icon shell that records every request with a copy of its record and answers from a
/// script: each request takes the next scripted answer, and succeeds once the script is used up.
class RecordingNotifyIconShell final : public NotifyIconShell {
public:
    struct Request {
        NotifyIconMessage message;
        NotifyIconData data;
    };
    struct Answer {
        bool success = true;
        ShellError error = ShellError::None;
    };

    explicit RecordingNotifyIconShell(std::uint16_t version = 6, bool timeoutRetry = true)
        : version_(version), timeoutRetry_(timeoutRetry) {}

    bool notifyIcon(NotifyIconMessage message, const NotifyIconData& data) override;
    std::uint16_t shellVersion() const override { return version_; }
    bool timeoutRetry() const override { return timeoutRetry_; }
    ShellError lastError() const override { return lastError_; }

    /// Makes the next `count` requests fail with `error`.
    void failNext(ShellError error, std::size_t count = 1);
    /// Queues one answer after the scripted ones.
    void answerNext(Answer answer) { script_.push_back(answer); }

    const std::vector<Request>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    /// Delivers `notification` for icon `id` to the window that the icon's add named, as the shell
    /// would; false when the shell holds no icon with that identifier.
    bool deliver(std::int32_t id, std::uint32_t notification) const;

private:
    std::uint16_t version_;
    bool timeoutRetry_;
    ShellError lastError_ = ShellError::None;
    std::deque<Answer> script_;
    std::vector<Request> requests_;
    std::map<std::int32_t, TCallbackWindow*> held_; ///< the window of each icon added and not deleted
};

} // namespace vexa
