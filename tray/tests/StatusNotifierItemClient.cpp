/*
 * Plays the panel's part towards a StatusNotifierItem: builds D-Bus method calls, sends them
 * through callAndWait and unpacks the replies. The menu functions first read the item's Menu
 * property to learn the object path, then talk to that path. Error replies, timeouts and missing
 * arguments come back as an empty result or false, so callers need no D-Bus error handling.
 */
#include "StatusNotifierItemClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>

namespace vexa::testing {

namespace {
constexpr int kWaitMs = 5000;
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
} // namespace

QDBusMessage callAndWait(const QDBusMessage& call) {
    // The call itself times out after 5000 ms and the loop below waits up to 6000 ms, so the D-Bus
    // timeout normally finishes the call first.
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
    // The fields have to be read in the order of the signature; the title can be reached only
    // after the icon name and the pixmaps.
    QString iconName;
    QString title;
    QString description;
    tooltip.beginStructure();
    tooltip >> iconName;
    tooltip.beginArray();
    // The pixmaps are read and dropped, which moves the reader to the end of the array.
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
    // The two ints are the x and y screen coordinates that these methods take.
    call << 10 << 20;
    return callAndWait(call).type() == QDBusMessage::ReplyMessage;
}

std::optional<QString> itemProperty(const QString& service, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kItemInterface << name;
    const QDBusMessage reply = callAndWait(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // Get wraps its result in a D-Bus variant, which has to be opened to reach the value itself.
    const QVariant value = reply.arguments().at(0).value<QDBusVariant>().variant();
    // An object path has its own type and is unpacked here. The exact type test sends plain
    // strings on to toString below.
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

std::vector<ExportedMenuEntry> exportedMenu(const QString& service) {
    const std::optional<QString> path = itemProperty(service, QStringLiteral("Menu"));
    // An item without a menu may still report a path, and this one is taken to mean that there is
    // none.
    if (!path || path->isEmpty() || *path == QStringLiteral("/NO_DBUSMENU")) {
        return {};
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, *path, kMenuInterface, QStringLiteral("GetLayout"));
    // Parent 0 is the root, depth -1 asks for all levels, and the empty name list asks for all
    // properties.
    call << 0 << -1 << QStringList{};
    const QDBusMessage reply = callAndWait(call);
    // The layout is the second argument, after the revision, so a shorter reply cannot be used.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        return {};
    }
    // (u revision, (ia{sv}av) layout): the root, whose children are the entries.
    const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
    std::vector<ExportedMenuEntry> entries;
    int rootId = 0;
    QVariantMap rootProperties;
    root.beginStructure();
    root >> rootId >> rootProperties;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        // Each child arrives wrapped in a variant, so it is opened before its id, properties and
        // children can be read.
        root >> child;
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        ExportedMenuEntry entry;
        QVariantMap properties;
        item.beginStructure();
        item >> entry.id >> properties;
        item.beginArray();
        while (!item.atEnd()) { // a submenu's entries; ours has none
            QDBusVariant grandchild;
            item >> grandchild;
        }
        item.endArray();
        item.endStructure();
        entry.label = properties.value(QStringLiteral("label")).toString();
        // dbusmenu leaves out properties that have their default value. A missing "enabled" or
        // "visible" therefore reads as true, and a missing "type" below means an ordinary entry.
        entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
        entry.separator = properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator");
        entries.push_back(entry);
    }
    root.endArray();
    root.endStructure();
    return entries;
}

bool clickExportedMenuEntry(const QString& service, int id) {
    const std::optional<QString> path = itemProperty(service, QStringLiteral("Menu"));
    if (!path) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, *path, kMenuInterface, QStringLiteral("Event"));
    // The types must match the Event signature isvu: signed id, event name, data variant and
    // unsigned timestamp. That is why the data is wrapped and the zero is a uint.
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << uint{0};
    return callAndWait(call).type() == QDBusMessage::ReplyMessage;
}

} // namespace vexa::testing
