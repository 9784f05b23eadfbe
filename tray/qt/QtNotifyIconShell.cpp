#include "QtNotifyIconShell.h"

#include "CallbackGuard.h"
#include "CallbackWindow.h"
#include "NotifyIconError.h"
#include "XEmbedTrayWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace vexa {

namespace {

const QString kStatusNotifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kStatusNotifierWatcherPath = QStringLiteral("/StatusNotifierWatcher");

/// Whether a StatusNotifierWatcher runs on the session bus and says a host (a panel showing items)
/// has registered with it: the test Qt makes before it speaks StatusNotifierItem.
bool statusNotifierHostRuns() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(kStatusNotifierWatcher).value()) {
        return false;
    }
    QDBusInterface watcher(kStatusNotifierWatcher, kStatusNotifierWatcherPath, kStatusNotifierWatcher, bus);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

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

/// The tooltip that carries a balloon's title and text on a panel where nothing else shows them.
/// A blank line (the record carries an empty text as one space) is left out.
QString balloonTip(const QString& title, const QString& text) {
    const QString body = text.trimmed().isEmpty() ? QString() : text;
    if (title.isEmpty() || body.isEmpty()) {
        return title + body;
    }
    return title + QLatin1Char('\n') + body;
}

/// An error asks for attention; the others are ordinary news (a server shows low urgency only in its list).
DesktopNotifications::Urgency notificationUrgency(std::uint32_t infoFlags) {
    return infoFlags == 3 ? DesktopNotifications::Urgency::Critical : DesktopNotifications::Urgency::Normal;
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
    std::uint32_t infoFlags = 0;
    int timeoutMs = 0;
    QDeadlineTimer deadline;
};

struct QtNotifyIconShell::HeldIcon {
    std::unique_ptr<QSystemTrayIcon> tray; ///< null while the icon waits for a notification area
    QPointer<TCallbackWindow> window;
    std::int32_t id = 0;
    // What the icon shows, kept for the tray that a waiting icon gets when it is placed.
    QIcon icon;
    QString tip;
    bool visible = false;
    QPointer<QMenu> menu;
    std::uint32_t balloonId = 0; ///< the notification server's identifier of the balloon shown, or 0
    bool trayMessage = false;    ///< the balloon shown is the tray's own message
    std::optional<WaitingMessage> waiting;
    QTimer placeCheck; ///< looks for the icon's place while a message waits
    /// Runs while a balloon is shown in the tooltip (a StatusNotifierItem panel without a
    /// notification server); the icon's own tooltip comes back when it ends.
    QTimer tipBalloon;
};

QtNotifyIconShell::QtNotifyIconShell(QObject* parent) : QObject(parent) {
    connect(&notifications_, &DesktopNotifications::closed, this,
            [this](std::uint32_t notificationId, DesktopNotifications::CloseReason reason) {
                HeldIcon* held = balloonOwner(notificationId);
                if (held == nullptr) {
                    return;
                }
                guarded(held, [&] {
                    held->balloonId = 0;
                    // Expiry and the user's dismissal are the balloon's time-out; a close asked for
                    // by the program is its hiding.
                    const bool timedOut = reason == DesktopNotifications::CloseReason::Expired ||
                                          reason == DesktopNotifications::CloseReason::Dismissed;
                    report(*held,
                           timedOut ? tray_notification::kBalloonTimeout : tray_notification::kBalloonHide);
                });
            });
    connect(&notifications_, &DesktopNotifications::actionInvoked, this,
            [this](std::uint32_t notificationId, const QString&) {
                HeldIcon* held = balloonOwner(notificationId);
                if (held == nullptr) {
                    return;
                }
                // The click ends the balloon; its closing that follows is not reported again.
                held->balloonId = 0;
                guarded(held, [&] { report(*held, tray_notification::kBalloonUserClick); });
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
    if (found == icons_.end()) {
        return;
    }
    HeldIcon& held = *found->second;
    held.menu = menu;
    // Qt exports the menu's actions as they are (texts, enabled states) at /MenuBar, and a panel's
    // "clicked" event triggers the action itself.
    if (held.tray && panel() == TrayPanel::StatusNotifierItem) {
        held.tray->setContextMenu(menu);
    }
}

bool QtNotifyIconShell::waitingForArea(const TCallbackWindow* window, std::int32_t id) const {
    const auto found = icons_.find(Key{window, id});
    return found != icons_.end() && !found->second->tray;
}

QtNotifyIconShell::Area QtNotifyIconShell::area() {
    // Until Qt's tray has been asked, it is asked only when an area runs: its first answer stands
    // for the rest of the process, and a "no" would keep a panel that comes later from ever being used.
    if (!panel_ && !statusNotifierHostRuns() && !xembedTrayRuns()) {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() ? Area::Later : Area::Never;
    }
    return QSystemTrayIcon::isSystemTrayAvailable() ? Area::Now : Area::Never;
}

void QtNotifyIconShell::watchForArea() {
    if (areaWatch_) {
        return;
    }
    // A tray of the XEmbed kind announces itself on the display instead.
    xembedWatch_ = std::make_unique<XEmbedTrayWatch>();
    connect(xembedWatch_.get(), &XEmbedTrayWatch::trayStarted, this, &QtNotifyIconShell::placeWaitingIcons);
    QDBusConnection bus = QDBusConnection::sessionBus();
    areaWatch_ = std::make_unique<QDBusServiceWatcher>(kStatusNotifierWatcher, bus,
                                                       QDBusServiceWatcher::WatchForRegistration);
    connect(areaWatch_.get(), &QDBusServiceWatcher::serviceRegistered, this,
            &QtNotifyIconShell::placeWaitingIcons);
    // A watcher may come before its host (the panel that shows the items).
    bus.connect(kStatusNotifierWatcher, kStatusNotifierWatcherPath, kStatusNotifierWatcher,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(placeWaitingIcons()));
}

void QtNotifyIconShell::placeWaitingIcons() {
    guarded(nullptr, [this] { placeWaitingIconsNow(); });
}

void QtNotifyIconShell::placeWaitingIconsNow() {
    const bool waiting =
        std::any_of(icons_.begin(), icons_.end(), [](const auto& entry) { return !entry.second->tray; });
    if (!waiting || (!statusNotifierHostRuns() && !xembedTrayRuns())) {
        return;
    }
    // Desktops start their notification server with their panel: one may answer now.
    notifications_.askAgain();
    for (auto& [key, held] : icons_) {
        if (!held->tray) {
            place(*held);
            report(*held, tray_notification::kIconPlaced);
            // A balloon that waited for the place is shown now unless its time has passed.
            showWaitingMessage(*held);
        }
    }
}

void QtNotifyIconShell::place(HeldIcon& held) {
    held.tray = std::make_unique<QSystemTrayIcon>();
    const TrayPanel trayPanel = panel();
    HeldIcon* raw = &held;
    connect(held.tray.get(), &QSystemTrayIcon::activated, this, [this, raw, trayPanel](auto reason) {
        guarded(raw, [&] {
            for (const std::uint32_t notification : callbackCodesFor(trayPanel, reason)) {
                report(*raw, notification);
            }
        });
    });
    // Qt's StatusNotifierItem tray reports a click on any notification as its message's click, so
    // only a click while the tray's own message is up counts.
    connect(held.tray.get(), &QSystemTrayIcon::messageClicked, this, [this, raw] {
        if (raw->trayMessage) {
            raw->trayMessage = false;
            guarded(raw, [&] { report(*raw, tray_notification::kBalloonUserClick); });
        }
    });
    if (!held.icon.isNull()) {
        held.tray->setIcon(held.icon);
    }
    held.tray->setToolTip(held.tip);
    if (held.menu && trayPanel == TrayPanel::StatusNotifierItem) {
        held.tray->setContextMenu(held.menu);
    }
    held.tray->setVisible(held.visible);
}

bool QtNotifyIconShell::add(const NotifyIconData& data) {
    const Area where = area();
    if (where == Area::Never) {
        return fail(ShellError::NoTray);
    }
    auto held = std::make_unique<HeldIcon>();
    held->window = data.window;
    held->id = data.id;
    HeldIcon* raw = held.get();
    connect(&held->placeCheck, &QTimer::timeout, this,
            [this, raw] { guarded(raw, [&] { showWaitingMessage(*raw); }); });
    held->tipBalloon.setSingleShot(true);
    connect(&held->tipBalloon, &QTimer::timeout, this, [this, raw] {
        guarded(raw, [&] {
            endTipBalloon(*raw);
            report(*raw, tray_notification::kBalloonTimeout);
        });
    });
    icons_.emplace(Key{data.window, data.id}, std::move(held));
    if (where == Area::Now) {
        place(*raw);
    } else {
        watchForArea();
    }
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
        held.icon = data.icon;
        if (held.tray) {
            held.tray->setIcon(data.icon);
        }
    }
    if ((data.flags & flags::kTip) != 0) {
        held.tip = data.tip;
        if (held.tray && !held.tipBalloon.isActive()) {
            held.tray->setToolTip(data.tip);
        }
    }
    if ((data.flags & flags::kState) != 0 && (data.stateMask & notify_icon_state::kHidden) != 0) {
        held.visible = (data.state & notify_icon_state::kHidden) == 0;
        if (held.tray) {
            held.tray->setVisible(held.visible);
        }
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
    // A notification server shows the balloon whether the icon has its place or still waits for an
    // area (GNOME without a tray extension has a server but no area). While the icon waits, a server
    // may have come since the last balloon.
    if (!held.tray) {
        notifications_.askAgain();
    }
    if (notifications_.available()) {
        held.balloonId =
            notifications_.notify(data.infoTitle, data.info, notificationIconName(data.infoFlags), timeoutMs,
                                  notificationUrgency(data.infoFlags));
    }
    if (held.balloonId != 0) {
        report(held, tray_notification::kBalloonShow);
        return true;
    }
    // No notification server: the balloon is shown once the icon has its place in the notification
    // area, where the tray itself shows it.
    held.waiting =
        WaitingMessage{data.infoTitle, data.info, data.infoFlags, timeoutMs, QDeadlineTimer(timeoutMs)};
    showWaitingMessage(held);
    return true;
}

bool QtNotifyIconShell::iconPlaced(const HeldIcon& held) {
    if (!held.tray) {
        return false; // it waits for a notification area
    }
    if (panel() != TrayPanel::XEmbed) {
        return true; // the panel shows the message itself
    }
    // Until the panel has embedded the icon, Qt knows it only at the screen's origin.
    const QRect place = held.tray->geometry();
    return place.isValid() && !place.topLeft().isNull();
}

void QtNotifyIconShell::showWaitingMessage(HeldIcon& held) {
    if (!held.waiting) {
        return;
    }
    if (iconPlaced(held)) {
        const WaitingMessage message = *std::exchange(held.waiting, std::nullopt);
        held.placeCheck.stop();
        const int remainingMs = static_cast<int>(std::max<qint64>(message.deadline.remainingTime(), 1));
        // A notification server that came with the area shows it, as it would have from the start.
        if (notifications_.available()) {
            held.balloonId =
                notifications_.notify(message.title, message.text, notificationIconName(message.infoFlags),
                                      remainingMs, notificationUrgency(message.infoFlags));
        }
        if (held.balloonId == 0 && panel() == TrayPanel::XEmbed) {
            // The tray's own balloon next to the icon, which reports only a click.
            held.tray->showMessage(message.title, message.text, messageIcon(message.infoFlags), remainingMs);
            held.trayMessage = true;
        } else if (held.balloonId == 0) {
            // Qt's item would only swap its picture for an attention icon: the text goes into the
            // tooltip for the balloon's time instead.
            held.tray->setToolTip(balloonTip(message.title, message.text));
            held.tipBalloon.start(remainingMs);
        }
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

void QtNotifyIconShell::endTipBalloon(HeldIcon& held) {
    held.tipBalloon.stop();
    if (held.tray) {
        held.tray->setToolTip(held.tip);
    }
}

void QtNotifyIconShell::closeBalloon(HeldIcon& held) {
    held.waiting.reset();
    held.placeCheck.stop();
    held.trayMessage = false;
    if (held.tipBalloon.isActive()) {
        endTipBalloon(held);
    }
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

template <typename Work>
void QtNotifyIconShell::guarded(const HeldIcon* held, Work&& work) noexcept {
    // A failure without a message reads as a refused registration.
    guardedCallback(work, [this, held](const std::string& message) {
        reportFailure(held, message.empty() ? notify_icon_messages::kCannotRegister : message);
    });
}

void QtNotifyIconShell::reportFailure(const HeldIcon* held, const std::string& message) noexcept {
    try {
        for (const auto& [key, icon] : icons_) {
            if (held != nullptr && icon.get() != held) {
                continue;
            }
            TCallbackWindow* window = icon->window;
            const std::int32_t id = icon->id;
            if (window != nullptr) {
                QMetaObject::invokeMethod(
                    window, [window, id, message] { window->ReportFailure(id, message); },
                    Qt::QueuedConnection);
            }
        }
    } catch (...) {
        // Not even the report could be queued: nothing is left to tell.
    }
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
    // Qt's tray speaks StatusNotifierItem when a watcher with a host is on the session bus as its
    // first tray icon is made, and XEmbed otherwise, for the rest of the process.
    if (!panel_) {
        panel_ = statusNotifierHostRuns() ? TrayPanel::StatusNotifierItem : TrayPanel::XEmbed;
    }
    return *panel_;
}

} // namespace vexa
