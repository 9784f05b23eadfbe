/*
 * Answers notify-icon requests from a queue of scripted results and remembers the window named by
 * each add that succeeded. Notifications and failure reports are then sent back to that window,
 * looked up by icon id. Icons added while no area exists are also kept in a waiting set, until
 * they are placed or deleted.
 */
#include "RecordingNotifyIconShell.h"

#include "CallbackWindow.h"

namespace vexa {

bool RecordingNotifyIconShell::notifyIcon(NotifyIconMessage message, const NotifyIconData& data) {
    requests_.push_back({message, data});
    Answer answer;
    if (!script_.empty()) {
        answer = script_.front();
        script_.pop_front();
    }
    // The last error changes on a failure alone, so after a success it still holds the earlier
    // one.
    if (!answer.success) {
        lastError_ = answer.error;
    } else if (message == NotifyIconMessage::Add) {
        held_[data.id] = data.window;
        if (noAreaYet_) {
            waiting_.insert(data.id);
        }
    }
    // A delete forgets the icon whatever the scripted answer was, so later deliveries to that id
    // return false.
    if (message == NotifyIconMessage::Delete) {
        held_.erase(data.id);
        waiting_.erase(data.id);
    }
    return answer.success;
}

void RecordingNotifyIconShell::failNext(ShellError error, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        script_.push_back({false, error});
    }
}

bool RecordingNotifyIconShell::waitingForArea(const TCallbackWindow* window, std::int32_t id) const {
    const auto found = held_.find(id);
    return found != held_.end() && found->second == window && waiting_.contains(id);
}

bool RecordingNotifyIconShell::placeWaiting(std::int32_t id) {
    // The id leaves the waiting set before the notification goes out, so a handler that asks
    // waitingForArea already gets false.
    if (waiting_.erase(id) == 0) {
        return false;
    }
    return deliver(id, tray_notification::kIconPlaced);
}

bool RecordingNotifyIconShell::deliver(std::int32_t id, std::uint32_t notification) const {
    const auto found = held_.find(id);
    if (found == held_.end() || found->second == nullptr) {
        return false;
    }
    found->second->CallbackMessage(id, notification);
    return true;
}

bool RecordingNotifyIconShell::reportFailure(std::int32_t id, const std::string& message) const {
    const auto found = held_.find(id);
    if (found == held_.end() || found->second == nullptr) {
        return false;
    }
    found->second->ReportFailure(id, message);
    return true;
}

} // namespace vexa
