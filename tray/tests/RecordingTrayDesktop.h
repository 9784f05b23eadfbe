#pragma once

#include "TrayDesktop.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

namespace vexa::testing {

/// A TrayDesktop for tests: the cursor, double-click time and active window are set by the test,
/// foreground requests, message processing and popups are logged in order, and single-click waits
/// end only when the test says so.
class RecordingTrayDesktop final : public TrayDesktop {
public:
    struct Call {
        QString what;              ///< "foreground", "processMessages" or "popup"
        QObject* target = nullptr; ///< the window or menu
        QPoint pos;

        bool operator==(const Call&) const = default;
    };

    QPoint cursorPos() const override { return cursor; }
    int doubleClickTimeMs() const override { return doubleClickMs; }
    QWidget* activeForm() const override { return active; }
    void bringToForeground(QWidget* form) override;
    void processPendingMessages() override;
    void popupMenu(QMenu* menu, QPoint screenPos) override;
    std::unique_ptr<ClickWait> startClickWait(std::chrono::milliseconds delay,
                                              std::function<void()> done) override;

    /// Waits started and neither ended nor cancelled.
    std::size_t runningWaits() const;
    /// The delay asked for by the latest wait.
    std::chrono::milliseconds lastWaitDelay() const { return lastDelay_; }
    /// Ends every running wait, oldest first, as if its time had passed.
    void endWaits();

    QPoint cursor{120, 340};
    int doubleClickMs = 400;
    QWidget* active = nullptr;
    std::vector<Call> calls;

private:
    struct Wait {
        std::function<void()> done;
        bool cancelled = false;
    };
    class Handle;

    std::vector<std::shared_ptr<Wait>> waits_;
    std::chrono::milliseconds lastDelay_{0};
};

} // namespace vexa::testing
