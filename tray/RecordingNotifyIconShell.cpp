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
    if (!answer.success) {
        lastError_ = answer.error;
    }
    return answer.success;
}

void RecordingNotifyIconShell::failNext(ShellError error, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        script_.push_back({false, error});
    }
}

bool RecordingNotifyIconShell::deliver(std::int32_t id, std::uint32_t notification) const {
    for (auto request = requests_.rbegin(); request != requests_.rend(); ++request) {
        if (request->message == NotifyIconMessage::Add && request->data.id == id && request->data.window != nullptr) {
            request->data.window->CallbackMessage(id, notification);
            return true;
        }
    }
    return false;
}

} // namespace vexa
