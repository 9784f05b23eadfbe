#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <set>

namespace vexa {

/// A client of the desktop's notification server (org.freedesktop.Notifications on the session
/// bus): shows and closes notifications and reports what became of the ones it showed.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    /// Why a notification closed, as the server reports it.
    enum class CloseReason : std::uint32_t { Expired = 1, Dismissed = 2, ClosedByCall = 3, Undefined = 4 };

    /// The action key a server reports for a click on the notification itself.
    static constexpr const char* kDefaultAction = "default";
    /// How long a call waits for the server.
    static constexpr int kCallTimeoutMs = 3000;

    explicit DesktopNotifications(QObject* parent = nullptr);

    /// True when a notification server answers on the session bus. Asked once; a later failure of
    /// notify() makes it false.
    bool available();
    /// Makes the next available() ask the server again after it found none: a server may have
    /// started since.
    void askAgain() {
        if (available_ == false) {
            available_.reset();
        }
    }
    /// How pressing a notification is, as the server's "urgency" hint says.
    enum class Urgency : std::uint8_t { Low = 0, Normal = 1, Critical = 2 };

    /// Shows a notification with the application's name and its desktop entry (the "desktop-entry"
    /// hint, which servers use for the program's own name and icon); `body` is shown as plain text.
    /// Returns the server's identifier, or 0 when no server took it.
    std::uint32_t notify(const QString& title, const QString& body, const QString& iconName, int timeoutMs,
                         Urgency urgency);
    /// Asks the server to close a notification shown by notify().
    void close(std::uint32_t id);

signals:
    /// A notification shown by notify() closed.
    void closed(std::uint32_t id, vexa::DesktopNotifications::CloseReason reason);
    /// The user invoked an action of a notification shown by notify().
    void actionInvoked(std::uint32_t id, const QString& actionKey);

private slots:
    void onNotificationClosed(uint id, uint reason);
    void onActionInvoked(uint id, const QString& actionKey);

private:
    QDBusConnection bus_;
    std::optional<bool> available_;
    bool bodyMarkup_ = false;
    std::set<std::uint32_t> shown_;
};

} // namespace vexa
