#pragma once

#include "DesktopNotifications.h"
#include "NotifyIconShell.h"
#include "TrayActivation.h"
#include "XEmbedTrayWatch.h"

#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vexa {

/// The notify-icon shell of a Linux desktop: a QSystemTrayIcon per icon for the picture, tooltip,
/// visibility and clicks (StatusNotifierItem or XEmbed, whichever the panel speaks), and the
/// desktop's notification server for balloons, so that their closing, time-out and click are
/// reported. Where no notification server answers, a balloon is still shown: next to the icon by
/// QSystemTrayIcon::showMessage on an XEmbed tray, in the icon's tooltip for the balloon's time on a
/// StatusNotifierItem panel. A balloon is shown once the icon has its place (a balloon asked for
/// before that waits, at most its own time-out). Notifications reach the icon's callback window
/// through the event loop, never from inside a request.
///
/// An add while no notification area runs but the session bus does (a panel that registers a
/// moment after the program at login) is held without a place: the shell watches the bus for a
/// StatusNotifierWatcher with a host and the display for an XEmbed tray's selection, and places the
/// icon in whichever appears first. No QSystemTrayIcon is made before that, because Qt decides once
/// per process, with its first tray icon, which kind of area it speaks to.
class QtNotifyIconShell final : public QObject, public NotifyIconShell {
    Q_OBJECT
public:
    /// This shell knows balloons and the hidden state, as the version-6 shell did.
    static constexpr std::uint16_t kShellVersion = 6;

    /// How often a waiting message looks for its icon's place.
    static constexpr int kPlaceCheckMs = 50;

    explicit QtNotifyIconShell(QObject* parent = nullptr);
    ~QtNotifyIconShell() override;

    /// An add fails with NoTray when no notification area runs and none can appear (no session bus)
    /// or when QSystemTrayIcon refuses the one that runs.
    bool notifyIcon(NotifyIconMessage message, const NotifyIconData& data) override;
    std::uint16_t shellVersion() const override { return kShellVersion; }
    bool timeoutRetry() const override { return true; }
    ShellError lastError() const override { return lastError_; }
    /// On a StatusNotifierItem panel the menu becomes the item's exported menu; the XEmbed tray
    /// leaves menus to the program (Qt would open one of its own there beside the program's).
    void exportMenu(TCallbackWindow* window, std::int32_t id, QMenu* menu) override;
    bool waitingForArea(const TCallbackWindow* window, std::int32_t id) const override;

private slots:
    /// The watcher registered on the bus or a host registered with it: places the held icons once
    /// a host is there.
    void placeWaitingIcons();

private:
    struct WaitingMessage;
    struct HeldIcon;
    using Key = std::pair<const TCallbackWindow*, std::int32_t>;

    /// Whether a notification area takes an icon now, may appear later, or never will.
    enum class Area { Now, Later, Never };
    Area area();
    void watchForArea();
    void place(HeldIcon& held);
    bool add(const NotifyIconData& data);
    bool modify(HeldIcon& held, const NotifyIconData& data);
    bool showBalloon(HeldIcon& held, const NotifyIconData& data);
    void closeBalloon(HeldIcon& held);
    void endTipBalloon(HeldIcon& held);
    bool iconPlaced(const HeldIcon& held);
    void placeWaitingIconsNow();
    void showWaitingMessage(HeldIcon& held);
    void report(const HeldIcon& held, std::uint32_t notification);
    /// Runs the body of a slot the event loop calls: a failure goes no further than the windows of
    /// the icons it concerns (`held`, or every held icon when null), as their failure report.
    template <typename Work>
    void guarded(const HeldIcon* held, Work&& work) noexcept;
    void reportFailure(const HeldIcon* held, const std::string& message) noexcept;
    HeldIcon* balloonOwner(std::uint32_t notificationId);
    TrayPanel panel();
    bool fail(ShellError error);

    std::map<Key, std::unique_ptr<HeldIcon>> icons_;
    DesktopNotifications notifications_;
    std::optional<TrayPanel> panel_;
    ShellError lastError_ = ShellError::None;
    std::unique_ptr<QDBusServiceWatcher> areaWatch_; ///< set once an icon waits for an area
    std::unique_ptr<XEmbedTrayWatch> xembedWatch_;   ///< set with areaWatch_
};

} // namespace vexa
