/*
 * Records the Notify calls that pass over the session bus, on a connection of its own that is
 * turned into a bus monitor. Once that is set up, GDBus's worker thread runs the filter for
 * incoming messages; a matching call has three of its fields copied into a list under a mutex, and
 * waiters are woken. waitFor, on the test's thread, sleeps on the same mutex and condition
 * variable until the list is long enough or time runs out. The filter has to be added before
 * BecomeMonitor is sent, since calls may follow right behind the reply.
 */
#include "NotificationMonitor.h"

#include <gio/gio.h>
#include <stdexcept>

namespace vexa::testing {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";

// Takes over the error and frees it, so a caller must not touch its own pointer afterwards.
std::string errorText(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

} // namespace

struct NotificationMonitor::Filter {
    // GDBus's worker thread. A monitor only listens: the calls it sees are taken here, so that GDBus
    // never answers them; everything else (the bus's replies to this connection) goes on.
    static GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                   gpointer data) noexcept {
        // Outgoing messages pass through here too, and the constructor's BecomeMonitor is itself a
        // method call: it has to go on.
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            return message;
        }
        auto* self = static_cast<NotificationMonitor*>(data);
        GVariant* body = g_dbus_message_get_body(message);
        // The program's call only: GNOME's server passes each notification on to the shell.
        if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)")) &&
            g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0 &&
            g_strcmp0(g_dbus_message_get_destination(message), kService) == 0) {
            try {
                Notified notified;
                const gchar* icon = nullptr;
                const gchar* text = nullptr;
                GVariant* hints = nullptr;
                // The type check above must match this format, as g_variant_get does not tolerate
                // another type. The & strings point into `body` and are copied while `message` is
                // alive; @a{sv} gives a new reference, released below.
                g_variant_get(body, "(&su&s&s&sas@a{sv}i)", nullptr, nullptr, &icon, nullptr, &text, nullptr,
                              &hints, nullptr);
                notified.appIcon = icon;
                notified.body = text;
                const gchar* entry = nullptr;
                // Fails when the hint is absent or not a string, which leaves desktopEntry empty.
                // `entry` points into `hints`, so it is copied before the unref.
                if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) {
                    notified.desktopEntry = entry;
                }
                g_variant_unref(hints);
                {
                    const std::lock_guard lock(self->mutex_);
                    self->notified_.push_back(std::move(notified));
                }
                self->arrived_.notify_all();
            } catch (...) {
                // Not recorded: the test waits in vain and says so.
            }
        }
        // A filter owns the message it is given: returning null drops it, so its reference is
        // released here.
        g_object_unref(message);
        return nullptr;
    }
};

NotificationMonitor::NotificationMonitor() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        throw std::runtime_error("no session bus: " + errorText(error));
    }
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (connection_ == nullptr) {
        throw std::runtime_error("cannot connect to the session bus: " + errorText(error));
    }
    g_dbus_connection_add_filter(connection_, Filter::onMessage, this, nullptr);
    // "^as" reads the array up to its null entry.
    const char* rules[] = {"type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
                           nullptr};
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus",
                                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                                                  "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        const std::string text = errorText(error);
        // A constructor that throws runs no destructor, so the connection is released by hand.
        g_object_unref(connection_);
        throw std::runtime_error("cannot monitor the session bus: " + text);
    }
    g_variant_unref(reply);
}

NotificationMonitor::~NotificationMonitor() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

std::vector<Notified> NotificationMonitor::waitFor(std::size_t count, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The list is never emptied, so `count` is a total since construction. With one call recorded
    // and a count of 2, the whole `wait` passes and the result holds one entry.
    arrived_.wait_for(lock, wait, [&] { return notified_.size() >= count; });
    return notified_;
}

} // namespace vexa::testing
