#include "StatusNotifierItemClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>

namespace vexa::testing {

namespace {
constexpr int kWaitMs = 5000;
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
} // namespace

QDBusMessage callAndWait(const QDBusMessage& call) {
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, kWaitMs);
    // A call that never finishes gives an invalid reply, which the callers check.
    (void)QTest::qWaitFor([&] { return pending.isFinished(); }, kWaitMs + 1000);
    return pending.reply();
}

std::optional<QString> itemTooltipTitle(const QString& service) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kItemInterface << QStringLiteral("ToolTip");
    const QDBusMessage reply = callAndWait(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // D-Bus type (sa(iiay)ss): icon name, icon pixmaps, title, description.
    const QDBusArgument tooltip =
        reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QString iconName;
    QString title;
    QString description;
    tooltip.beginStructure();
    tooltip >> iconName;
    tooltip.beginArray();
    while (!tooltip.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        tooltip.beginStructure();
        tooltip >> width >> height >> pixels;
        tooltip.endStructure();
    }
    tooltip.endArray();
    tooltip >> title >> description;
    tooltip.endStructure();
    return title;
}

bool callItem(const QString& service, const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, kItemPath, kItemInterface, method);
    call << 10 << 20;
    return callAndWait(call).type() == QDBusMessage::ReplyMessage;
}

} // namespace vexa::testing
