/*
 * Logs desktop requests in call order and keeps click waits in a list until the test ends them.
 * Each wait is shared by the list and the handle given to the caller, so either may go first.
 * Destroying the handle just marks the wait cancelled; the entry stays listed until the next
 * endWaits.
 */
#include "RecordingTrayDesktop.h"

#include <QMenu>
#include <QWidget>
#include <algorithm>

namespace vexa::testing {

class RecordingTrayDesktop::Handle final : public ClickWait {
public:
    explicit Handle(std::shared_ptr<Wait> wait) : wait_(std::move(wait)) {}
    ~Handle() override { wait_->cancelled = true; }

private:
    std::shared_ptr<Wait> wait_;
};

void RecordingTrayDesktop::bringToForeground(QWidget* form) { calls.push_back({"foreground", form, {}}); }

void RecordingTrayDesktop::processPendingMessages() { calls.push_back({"processMessages", nullptr, {}}); }

void RecordingTrayDesktop::popupMenu(QMenu* menu, QPoint screenPos) {
    calls.push_back({"popup", menu, screenPos});
}

std::unique_ptr<ClickWait> RecordingTrayDesktop::startClickWait(std::chrono::milliseconds delay,
                                                                std::function<void()> done) {
    lastDelay_ = delay;
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    waits_.push_back(wait);
    return std::make_unique<Handle>(wait);
}

std::size_t RecordingTrayDesktop::runningWaits() const {
    return static_cast<std::size_t>(
        std::count_if(waits_.begin(), waits_.end(), [](const auto& wait) { return !wait->cancelled; }));
}

void RecordingTrayDesktop::endWaits() {
    // The callback may start new waits or cancel others; only the ones running now end.
    std::vector<std::shared_ptr<Wait>> ending;
    ending.swap(waits_);
    for (const auto& wait : ending) {
        // Checked at each turn because an earlier callback may cancel a later wait: if the first
        // of two drops the second's handle, the second is skipped.
        if (!wait->cancelled) {
            // Marked before the call, so the callback can drop its own handle without further
            // effect.
            wait->cancelled = true;
            const std::function<void()> done = wait->done;
            done();
        }
    }
}

} // namespace vexa::testing
