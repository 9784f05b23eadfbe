#pragma once

#include "DesktopNotifications.h"
#include "NotifyIconShell.h"
#include "TrayActivation.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace vexa {

/// The notify-icon shell of a Linux desktop: a QSystemTrayIcon per icon for the picture, tooltip,
/// visibility and clicks (StatusNotifierItem or XEmbed, whichever the panel speaks), and the
/// desktop's notification server for balloons, so that their closing, time-out and click are
/// reported; QSystemTrayIcon::showMessage stands in where no notification server answers, shown
/// once the icon has its place (a message asked for before that waits, at most its own time-out).
/// Notifications reach the icon's callback window through the event loop, never from inside a request.
class QtNotifyIconShell final : public QObject, public NotifyIconShell {
    Q_OBJECT
public:
    /// This shell knows balloons and the hidden state, as the version-6 shell did.
    static constexpr std::uint16_t kShellVersion = 6;

    /// How often a waiting message looks for its icon's place.
    static constexpr int kPlaceCheckMs = 50;

    explicit QtNotifyIconShell(QObject* parent = nullptr);
    ~QtNotifyIconShell() override;

    /// An add fails with NoTray when QSystemTrayIcon finds no notification area.
    bool notifyIcon(NotifyIconMessage message, const NotifyIconData& data) override;
    std::uint16_t shellVersion() const override { return kShellVersion; }
    bool timeoutRetry() const override { return true; }
    ShellError lastError() const override { return lastError_; }
    /// On a StatusNotifierItem panel the menu becomes the item's exported menu; the XEmbed tray
    /// leaves menus to the program (Qt would open one of its own there beside the program's).
    void exportMenu(TCallbackWindow* window, std::int32_t id, QMenu* menu) override;

private:
    struct WaitingMessage;
    struct HeldIcon;
    using Key = std::pair<const TCallbackWindow*, std::int32_t>;

    bool add(const NotifyIconData& data);
    bool modify(HeldIcon& held, const NotifyIconData& data);
    bool showBalloon(HeldIcon& held, const NotifyIconData& data);
    void closeBalloon(HeldIcon& held);
    bool iconPlaced(const HeldIcon& held);
    void showWaitingMessage(HeldIcon& held);
    void report(const HeldIcon& held, std::uint32_t notification);
    HeldIcon* balloonOwner(std::uint32_t notificationId);
    TrayPanel panel();
    bool fail(ShellError error);

    std::map<Key, std::unique_ptr<HeldIcon>> icons_;
    DesktopNotifications notifications_;
    std::optional<TrayPanel> panel_;
    ShellError lastError_ = ShellError::None;
};

} // namespace vexa
