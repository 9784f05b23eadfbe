/*
 * Sends notifications to the session bus's notification server and passes its signals on. The
 * first notify() or available() asks whether a server answers, and the result is kept in
 * available_. Each identifier the server hands out goes into shown_, which filters the incoming
 * signals and leaves out those of other programs; it stays there until NotificationClosed arrives.
 */
#include "DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QVariantMap>

namespace vexa {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage methodCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent)
    : QObject(parent), bus_(QDBusConnection::sessionBus()) {
    if (bus_.isConnected()) {
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
    }
}

bool DesktopNotifications::available() {
    if (!available_) {
        // Set before asking, so that a missing or silent server is remembered too and costs the
        // wait of up to 3000 ms once, not on every call.
        available_ = false;
        if (bus_.isConnected()) {
            // Asking for the capabilities also starts a server that the bus activates on demand.
            const QDBusReply<QStringList> capabilities =
                bus_.call(methodCall(QStringLiteral("GetCapabilities")), QDBus::Block, kCallTimeoutMs);
            if (capabilities.isValid()) {
                available_ = true;
                bodyMarkup_ = capabilities.value().contains(QStringLiteral("body-markup"));
            }
        }
    }
    return *available_;
}

std::uint32_t DesktopNotifications::notify(const QString& title, const QString& body, const QString& iconName,
                                           int timeoutMs, Urgency urgency) {
    if (!available()) {
        return 0;
    }
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    // A server that reads markup in the body would otherwise swallow "<" and "&".
    const QString shownBody = bodyMarkup_ ? body.toHtmlEscaped() : body;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    // The uchar matters: it travels as a D-Bus byte, the type the urgency hint is defined with.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(urgency)));
    // The order is fixed by the Notify method. The 0 asks for a new notification instead of
    // replacing one, and the actions are pairs of key and label, here the default action with an
    // empty label.
    call << QGuiApplication::applicationDisplayName() << uint{0} << iconName << title << shownBody
         << QStringList{QString::fromLatin1(kDefaultAction), QString()} << hints << timeoutMs;
    const QDBusReply<uint> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) {
        // Later calls return 0 at once instead of blocking again, until askAgain() clears the
        // answer.
        available_ = false;
        return 0;
    }
    shown_.insert(reply.value());
    return reply.value();
}

void DesktopNotifications::close(std::uint32_t id) {
    // The identifier stays in shown_, so the server's NotificationClosed still gets through and
    // closed() is emitted.
    if (bus_.isConnected() && shown_.contains(id)) {
        QDBusMessage call = methodCall(QStringLiteral("CloseNotification"));
        call << uint{id};
        bus_.asyncCall(call, kCallTimeoutMs);
    }
}

void DesktopNotifications::onNotificationClosed(uint id, uint reason) {
    if (shown_.erase(id) == 0) {
        return; // another program's notification
    }
    // Values outside 1 to 3 become Undefined: 2 gives Dismissed, 7 gives Undefined.
    const auto known = reason >= 1 && reason <= 3 ? static_cast<CloseReason>(reason) : CloseReason::Undefined;
    emit closed(id, known);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
    if (shown_.contains(id)) {
        emit actionInvoked(id, actionKey);
    }
}

} // namespace vexa
