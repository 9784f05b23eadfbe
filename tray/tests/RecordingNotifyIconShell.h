#pragma once

#include "NotifyIconShell.h"

#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <string>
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
    bool waitingForArea(const TCallbackWindow* window, std::int32_t id) const override;

    /// Makes the next `count` requests fail with `error`.
    void failNext(ShellError error, std::size_t count = 1);
    /// Queues one answer after the scripted ones.
    void answerNext(Answer answer) { script_.push_back(answer); }
    /// While true, adds that succeed hold their icons without a notification area.
    void setNoAreaYet(bool value) { noAreaYet_ = value; }
    /// An area appeared: the icon `id` held without one is placed and kIconPlaced delivered; false
    /// when no such icon waits.
    bool placeWaiting(std::int32_t id);

    const std::vector<Request>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    /// Delivers `notification` for icon `id` to the window that the icon's add named, as the shell
    /// would; false when the shell holds no icon with that identifier.
    bool deliver(std::int32_t id, std::uint32_t notification) const;
    /// Reports a failure of the shell's own work for icon `id` to its window, as QtNotifyIconShell
    /// does from a slot that failed; false when the shell holds no icon with that identifier.
    bool reportFailure(std::int32_t id, const std::string& message) const;

private:
    std::uint16_t version_;
    bool timeoutRetry_;
    ShellError lastError_ = ShellError::None;
    std::deque<Answer> script_;
    std::vector<Request> requests_;
    std::map<std::int32_t, TCallbackWindow*> held_; ///< the window of each icon added and not deleted
    bool noAreaYet_ = false;
    std::set<std::int32_t> waiting_; ///< the held icons without a notification area
};

} // namespace vexa
