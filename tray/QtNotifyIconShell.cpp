#include "QtNotifyIconShell.h"

#include "CallbackWindow.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPointer>
#include <QSystemTrayIcon>
#include <algorithm>
#include <utility>

namespace vexa {

namespace {

const QString kStatusNotifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

/// The themed icon a notification server draws for each balloon icon kind.
QString notificationIconName(std::uint32_t infoFlags) {
    switch (infoFlags) {
    case 1:
        return QStringLiteral("dialog-information");
    case 2:
        return QStringLiteral("dialog-warning");
    case 3:
        return QStringLiteral("dialog-error");
    default:
        return {};
    }
}

QSystemTrayIcon::MessageIcon messageIcon(std::uint32_t infoFlags) {
    switch (infoFlags) {
    case 1:
        return QSystemTrayIcon::Information;
    case 2:
        return QSystemTrayIcon::Warning;
    case 3:
        return QSystemTrayIcon::Critical;
    default:
        return QSystemTrayIcon::NoIcon;
    }
}

} // namespace

/// A balloon of the tray's own that waits for its icon to be placed.
struct QtNotifyIconShell::WaitingMessage {
    QString title;
    QString text;
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    int timeoutMs = 0;
    QDeadlineTimer deadline;
};

struct QtNotifyIconShell::HeldIcon {
    QSystemTrayIcon tray;
    QPointer<TCallbackWindow> window;
    std::int32_t id = 0;
    std::uint32_t balloonId = 0; ///< the notification server's identifier of the balloon shown, or 0
    bool trayMessage = false;    ///< the balloon shown is the tray's own message
    std::optional<WaitingMessage> waiting;
    QTimer placeCheck; ///< looks for the icon's place while a message waits
};

QtNotifyIconShell::QtNotifyIconShell(QObject* parent) : QObject(parent) {
    connect(&notifications_, &DesktopNotifications::closed, this,
            [this](std::uint32_t notificationId, DesktopNotifications::CloseReason reason) {
                HeldIcon* held = balloonOwner(notificationId);
                if (held == nullptr) {
                    return;
                }
                held->balloonId = 0;
                // Expiry and the user's dismissal are the balloon's time-out; a close asked for by
                // the program is its hiding.
                const bool timedOut = reason == DesktopNotifications::CloseReason::Expired ||
                                      reason == DesktopNotifications::CloseReason::Dismissed;
                report(*held,
                       timedOut ? tray_notification::kBalloonTimeout : tray_notification::kBalloonHide);
            });
    connect(&notifications_, &DesktopNotifications::actionInvoked, this,
            [this](std::uint32_t notificationId, const QString&) {
                HeldIcon* held = balloonOwner(notificationId);
                if (held == nullptr) {
                    return;
                }
                // The click ends the balloon; its closing that follows is not reported again.
                held->balloonId = 0;
                report(*held, tray_notification::kBalloonUserClick);
            });
}

QtNotifyIconShell::~QtNotifyIconShell() {
    for (auto& [key, held] : icons_) {
        closeBalloon(*held);
    }
}

bool QtNotifyIconShell::fail(ShellError error) {
    lastError_ = error;
    return false;
}

bool QtNotifyIconShell::notifyIcon(NotifyIconMessage message, const NotifyIconData& data) {
    const Key key{data.window, data.id};
    const auto found = icons_.find(key);
    switch (message) {
    case NotifyIconMessage::Add:
        if (found != icons_.end()) {
            return fail(ShellError::AlreadyAdded);
        }
        return add(data);
    case NotifyIconMessage::Modify:
        if (found == icons_.end()) {
            return fail(ShellError::UnknownIcon);
        }
        return modify(*found->second, data);
    case NotifyIconMessage::Delete:
        if (found == icons_.end()) {
            return fail(ShellError::UnknownIcon);
        }
        closeBalloon(*found->second);
        icons_.erase(found);
        return true;
    }
    return fail(ShellError::UnknownIcon);
}

void QtNotifyIconShell::exportMenu(TCallbackWindow* window, std::int32_t id, QMenu* menu) {
    const auto found = icons_.find(Key{window, id});
    if (found == icons_.end() || panel() != TrayPanel::StatusNotifierItem) {
        return;
    }
    // Qt exports the menu's actions as they are (texts, enabled states) at /MenuBar, and a panel's
    // "clicked" event triggers the action itself.
    found->second->tray.setContextMenu(menu);
}

bool QtNotifyIconShell::add(const NotifyIconData& data) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return fail(ShellError::NoTray);
    }
    auto held = std::make_unique<HeldIcon>();
    held->window = data.window;
    held->id = data.id;
    const TrayPanel trayPanel = panel();
    HeldIcon* raw = held.get();
    connect(&held->placeCheck, &QTimer::timeout, this, [this, raw] { showWaitingMessage(*raw); });
    connect(&held->tray, &QSystemTrayIcon::activated, this, [this, raw, trayPanel](auto reason) {
        for (const std::uint32_t notification : callbackCodesFor(trayPanel, reason)) {
            report(*raw, notification);
        }
    });
    // Qt's StatusNotifierItem tray reports a click on any notification as its message's click, so
    // only a click while the tray's own message is up counts.
    connect(&held->tray, &QSystemTrayIcon::messageClicked, this, [this, raw] {
        if (raw->trayMessage) {
            raw->trayMessage = false;
            report(*raw, tray_notification::kBalloonUserClick);
        }
    });
    icons_.emplace(Key{data.window, data.id}, std::move(held));
    NotifyIconData request = data;
    request.flags &= ~notify_icon_flags::kInfo; // an add shows no balloon
    if ((data.flags & notify_icon_flags::kState) == 0 || (data.stateMask & notify_icon_state::kHidden) == 0) {
        // Without a state the new icon is shown.
        request.flags |= notify_icon_flags::kState;
        request.stateMask = notify_icon_state::kHidden;
        request.state = 0;
    }
    return modify(*raw, request);
}

bool QtNotifyIconShell::modify(HeldIcon& held, const NotifyIconData& data) {
    namespace flags = notify_icon_flags;
    if ((data.flags & flags::kIcon) != 0 && !data.icon.isNull()) {
        held.tray.setIcon(data.icon);
    }
    if ((data.flags & flags::kTip) != 0) {
        held.tray.setToolTip(data.tip);
    }
    if ((data.flags & flags::kState) != 0 && (data.stateMask & notify_icon_state::kHidden) != 0) {
        held.tray.setVisible((data.state & notify_icon_state::kHidden) == 0);
    }
    if ((data.flags & flags::kInfo) != 0) {
        if (data.info.isEmpty() && data.infoTitle.isEmpty()) {
            closeBalloon(held);
        } else if (!showBalloon(held, data)) {
            return fail(ShellError::BalloonFailed);
        }
    }
    return true;
}

bool QtNotifyIconShell::showBalloon(HeldIcon& held, const NotifyIconData& data) {
    closeBalloon(held);
    const int timeoutMs = static_cast<int>(data.timeoutMs);
    if (notifications_.available()) {
        held.balloonId =
            notifications_.notify(data.infoTitle, data.info, notificationIconName(data.infoFlags), timeoutMs);
    }
    if (held.balloonId != 0) {
        report(held, tray_notification::kBalloonShow);
        return true;
    }
    // No notification server: the tray's own message, which reports only a click. It points at
    // the icon, so it waits until the icon has its place in the notification area.
    held.waiting = WaitingMessage{data.infoTitle, data.info, messageIcon(data.infoFlags), timeoutMs,
                                  QDeadlineTimer(timeoutMs)};
    showWaitingMessage(held);
    return true;
}

bool QtNotifyIconShell::iconPlaced(const HeldIcon& held) {
    if (panel() != TrayPanel::XEmbed) {
        return true; // the panel shows the message itself
    }
    // Until the panel has embedded the icon, Qt knows it only at the screen's origin.
    const QRect place = held.tray.geometry();
    return place.isValid() && !place.topLeft().isNull();
}

void QtNotifyIconShell::showWaitingMessage(HeldIcon& held) {
    if (!held.waiting) {
        return;
    }
    if (iconPlaced(held)) {
        const WaitingMessage message = *std::exchange(held.waiting, std::nullopt);
        held.placeCheck.stop();
        held.tray.showMessage(message.title, message.text, message.icon,
                              static_cast<int>(std::max<qint64>(message.deadline.remainingTime(), 1)));
        held.trayMessage = true;
        report(held, tray_notification::kBalloonShow);
    } else if (held.waiting->deadline.hasExpired()) {
        // Its time passed before the icon had a place: it is never shown.
        held.waiting.reset();
        held.placeCheck.stop();
        report(held, tray_notification::kBalloonTimeout);
    } else if (!held.placeCheck.isActive()) {
        held.placeCheck.start(kPlaceCheckMs);
    }
}

void QtNotifyIconShell::closeBalloon(HeldIcon& held) {
    held.waiting.reset();
    held.placeCheck.stop();
    held.trayMessage = false;
    if (held.balloonId != 0) {
        notifications_.close(held.balloonId);
        // The balloon stays ours until the server reports it closed, so its hiding is reported.
    }
}

QtNotifyIconShell::HeldIcon* QtNotifyIconShell::balloonOwner(std::uint32_t notificationId) {
    for (auto& [key, held] : icons_) {
        if (held->balloonId == notificationId) {
            return held.get();
        }
    }
    return nullptr;
}

void QtNotifyIconShell::report(const HeldIcon& held, std::uint32_t notification) {
    TCallbackWindow* window = held.window;
    if (window == nullptr) {
        return;
    }
    // Queued on the window: the notification is handled from the event loop, like a posted message,
    // and is dropped if the window is destroyed before it gets there.
    const std::int32_t id = held.id;
    QMetaObject::invokeMethod(
        window, [window, id, notification] { window->CallbackMessage(id, notification); },
        Qt::QueuedConnection);
}

TrayPanel QtNotifyIconShell::panel() {
    // Qt's tray speaks StatusNotifierItem whenever a watcher is on the session bus, and XEmbed otherwise.
    if (!panel_) {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        const bool watcher = bus.isConnected() && bus.interface() != nullptr &&
                             bus.interface()->isServiceRegistered(kStatusNotifierWatcher).value();
        panel_ = watcher ? TrayPanel::StatusNotifierItem : TrayPanel::XEmbed;
    }
    return *panel_;
}

} // namespace vexa
