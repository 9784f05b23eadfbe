#include "TestScreenCastBackend.h"

#include "TestCastProducer.h"

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <gio/gio.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vexa::testing {
namespace {

constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterfaceFolder = "/usr/share/dbus-1/interfaces/";
constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kSourceWindow = 2;
constexpr std::uint32_t kCursorModes = 1 | 2 | 4;
constexpr std::uint32_t kVersion = 4;
constexpr const char* kRestoreVendor = "vexa-test";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

GDBusInterfaceInfo* interfaceFromFile(const std::string& name) {
    GError* error = nullptr;
    GDBusNodeInfo* node =
        g_dbus_node_info_new_for_xml(readFile(kInterfaceFolder + name + ".xml").c_str(), &error);
    if (node == nullptr) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("bad interface XML " + name + ": " + message);
    }
    GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node, name.c_str());
    g_dbus_interface_info_ref(info);
    g_dbus_node_info_unref(node);
    return info;
}

} // namespace

struct TestScreenCastBackend::Impl {
    // D-Bus side, on its own thread.
    GMainContext* context = g_main_context_new();
    GMainLoop* mainLoop = g_main_loop_new(context, FALSE);
    std::thread dbusThread;
    GDBusConnection* connection = nullptr;
    GDBusInterfaceInfo* screenCastInfo = nullptr;
    GDBusInterfaceInfo* sessionInfo = nullptr;
    guint screenCastObject = 0;

    // Shared, under `mutex`.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    CastRecord record;
    bool consent = true;
    std::set<std::string> validGrants;
    std::map<std::string, guint> sessions; // session handle -> registration
    int nextGrant = 0;

    // The PipeWire side; declared last, so that it ends before the record it reports into.
    std::unique_ptr<TestCastProducer> producer;

    template <typename Change>
    void update(Change change) {
        {
            std::lock_guard lock(mutex);
            change(record);
        }
        changed.notify_all();
    }

    /// Answers a Start call with the new stream's node (on the PipeWire thread).
    static void answerStart(GDBusMethodInvocation* invocation, std::uint32_t nodeId, int width, int height,
                            const std::string& grant, std::uint32_t persistMode) {
        GVariantBuilder streams;
        g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "position", g_variant_new("(ii)", 0, 0));
        g_variant_builder_add(&properties, "{sv}", "size", g_variant_new("(ii)", width, height));
        g_variant_builder_add(&properties, "{sv}", "source_type", g_variant_new_uint32(kSourceMonitor));
        g_variant_builder_add(&streams, "(u@a{sv})", nodeId, g_variant_builder_end(&properties));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
        if (persistMode != 0) {
            g_variant_builder_add(&results, "{sv}", "persist_mode", g_variant_new_uint32(persistMode));
            g_variant_builder_add(
                &results, "{sv}", "restore_data",
                g_variant_new("(suv)", kRestoreVendor, 1u, g_variant_new_string(grant.c_str())));
        }
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
    }

    static GVariant* emptyResults(std::uint32_t code) {
        return g_variant_new("(u@a{sv})", code, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    }

    static void onSessionCall(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                              const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                              gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (std::strcmp(method, "Close") == 0) {
            self->endSession(path, false);
            self->update([](CastRecord& r) { ++r.sessionsClosedByPortal; });
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* onSessionProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar*, GError**, gpointer) {
        return g_variant_new_uint32(kVersion);
    }

    /// Unregisters a session and ends its stream; with `signal`, tells the portal first.
    void endSession(const std::string& path, bool signal) {
        guint registration = 0;
        {
            std::lock_guard lock(mutex);
            auto found = sessions.find(path);
            if (found == sessions.end()) {
                return;
            }
            registration = found->second;
            sessions.erase(found);
        }
        if (signal) {
            g_dbus_connection_emit_signal(connection, nullptr, path.c_str(),
                                          "org.freedesktop.impl.portal.Session", "Closed", nullptr, nullptr);
        }
        g_dbus_connection_unregister_object(connection, registration);
        producer->endStream();
    }

    static void onScreenCastCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                 gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const gchar* handle = nullptr;
        const gchar* sessionHandle = nullptr;
        if (std::strcmp(method, "CreateSession") == 0) {
            g_variant_get_child(parameters, 1, "&o", &sessionHandle);
            static const GDBusInterfaceVTable vtable{onSessionCall, onSessionProperty, nullptr, {}};
            const guint registration = g_dbus_connection_register_object(
                self->connection, sessionHandle, self->sessionInfo, &vtable, self, nullptr, nullptr);
            {
                std::lock_guard lock(self->mutex);
                self->sessions[sessionHandle] = registration;
            }
            self->update([](CastRecord& r) { ++r.sessionsCreated; });
            GVariantBuilder results;
            g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&results, "{sv}", "session_id", g_variant_new_string("vexa-test-session"));
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
        } else if (std::strcmp(method, "SelectSources") == 0) {
            GVariant* options = g_variant_get_child_value(parameters, 3);
            std::uint32_t types = 0, cursor = 0, persist = 0;
            g_variant_lookup(options, "types", "u", &types);
            g_variant_lookup(options, "cursor_mode", "u", &cursor);
            g_variant_lookup(options, "persist_mode", "u", &persist);
            std::string grant;
            if (GVariant* restore =
                    g_variant_lookup_value(options, "restore_data", G_VARIANT_TYPE("(suv)"))) {
                const gchar* vendor = nullptr;
                std::uint32_t version = 0;
                GVariant* inner = nullptr;
                g_variant_get(restore, "(&suv)", &vendor, &version, &inner);
                if (std::strcmp(vendor, kRestoreVendor) == 0 &&
                    g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) {
                    grant = g_variant_get_string(inner, nullptr);
                }
                g_variant_unref(inner);
                g_variant_unref(restore);
            }
            g_variant_unref(options);
            self->update([&](CastRecord& r) {
                r.lastTypes = types;
                r.lastCursorMode = cursor;
                r.lastPersistMode = persist;
                r.lastRestoreGrant = grant;
            });
            g_dbus_method_invocation_return_value(invocation, emptyResults(0));
        } else if (std::strcmp(method, "Start") == 0) {
            g_variant_get_child(parameters, 0, "&o", &handle);
            const gchar* parentWindow = "";
            g_variant_get_child(parameters, 3, "&s", &parentWindow);
            bool allowed = false;
            std::string grant;
            std::uint32_t persist = 0;
            {
                std::lock_guard lock(self->mutex);
                ++self->record.starts;
                self->record.lastParentWindow = parentWindow;
                persist = self->record.lastPersistMode;
                const std::string& offered = self->record.lastRestoreGrant;
                if (!offered.empty() && self->validGrants.count(offered) != 0) {
                    allowed = true; // restored: nobody is asked
                    grant = offered;
                } else {
                    ++self->record.prompts;
                    allowed = self->consent;
                    if (allowed) {
                        grant = "grant-" + std::to_string(++self->nextGrant);
                        self->validGrants.insert(grant);
                        self->record.grantsIssued.push_back(grant);
                    } else {
                        ++self->record.refusals;
                    }
                }
            }
            self->changed.notify_all();
            if (!allowed) {
                g_dbus_method_invocation_return_value(invocation, emptyResults(1));
                return;
            }
            // Answered once the new stream has its node.
            self->producer->startStream(
                [invocation, grant, persist](std::uint32_t nodeId, int width, int height) {
                    answerStart(invocation, nodeId, width, height, grant, persist);
                });
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       method);
        }
    }

    static GVariant* onScreenCastProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* name, GError**, gpointer) {
        if (std::strcmp(name, "AvailableSourceTypes") == 0) {
            return g_variant_new_uint32(kSourceMonitor | kSourceWindow);
        }
        if (std::strcmp(name, "AvailableCursorModes") == 0) {
            return g_variant_new_uint32(kCursorModes);
        }
        return g_variant_new_uint32(kVersion);
    }
};

TestScreenCastBackend::TestScreenCastBackend(const std::string& busAddress, CastPicture picture)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.screenCastInfo = interfaceFromFile("org.freedesktop.impl.portal.ScreenCast");
    s.sessionInfo = interfaceFromFile("org.freedesktop.impl.portal.Session");
    s.producer = std::make_unique<TestCastProducer>(
        std::move(picture),
        TestCastProducer::Listener{
            [&s](bool streaming) { s.update([&](CastRecord& r) { r.streaming = streaming; }); },
            [&s] { s.update([](CastRecord& r) { ++r.framesSent; }); }});

    g_main_context_push_thread_default(s.context);
    GError* error = nullptr;
    s.connection = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (s.connection == nullptr) {
        g_main_context_pop_thread_default(s.context);
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("test cast cannot connect to the bus: " + message);
    }
    static const GDBusInterfaceVTable vtable{Impl::onScreenCastCall, Impl::onScreenCastProperty, nullptr, {}};
    s.screenCastObject = g_dbus_connection_register_object(s.connection, kObjectPath, s.screenCastInfo,
                                                           &vtable, &s, nullptr, nullptr);
    g_main_context_pop_thread_default(s.context);
    GVariant* owned = g_dbus_connection_call_sync(
        s.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kBusName, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &error);
    if (owned == nullptr) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("test cast cannot take its bus name: " + message);
    }
    g_variant_unref(owned);
    s.dbusThread = std::thread([&s] {
        g_main_context_push_thread_default(s.context);
        g_main_loop_run(s.mainLoop);
        g_main_context_pop_thread_default(s.context);
    });
}

TestScreenCastBackend::~TestScreenCastBackend() {
    Impl& s = *impl_;
    g_main_loop_quit(s.mainLoop);
    if (s.dbusThread.joinable()) {
        s.dbusThread.join();
    }
    if (s.connection != nullptr) {
        std::vector<guint> registrations;
        for (const auto& [path, registration] : s.sessions) {
            registrations.push_back(registration);
        }
        for (const guint registration : registrations) {
            g_dbus_connection_unregister_object(s.connection, registration);
        }
        g_dbus_connection_unregister_object(s.connection, s.screenCastObject);
        g_dbus_connection_close_sync(s.connection, nullptr, nullptr);
        g_object_unref(s.connection);
    }
    s.producer.reset();
    g_dbus_interface_info_unref(s.screenCastInfo);
    g_dbus_interface_info_unref(s.sessionInfo);
    g_main_loop_unref(s.mainLoop);
    g_main_context_unref(s.context);
}

void TestScreenCastBackend::setConsent(bool allow) {
    std::lock_guard lock(impl_->mutex);
    impl_->consent = allow;
}

void TestScreenCastBackend::setHoldFrames(bool hold) { impl_->producer->setHoldFrames(hold); }

void TestScreenCastBackend::showPicture(CastPicture picture) {
    impl_->producer->showPicture(std::move(picture));
}

void TestScreenCastBackend::sendShortFrame() { impl_->producer->sendShortFrame(); }

void TestScreenCastBackend::endStream() { impl_->producer->endStream(); }

void TestScreenCastBackend::closeSession() {
    std::vector<std::string> open;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& [path, registration] : impl_->sessions) {
            open.push_back(path);
        }
    }
    for (const std::string& path : open) {
        impl_->endSession(path, true);
    }
}

void TestScreenCastBackend::revokeGrants() {
    std::lock_guard lock(impl_->mutex);
    impl_->validGrants.clear();
}

CastRecord TestScreenCastBackend::record() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->record;
}

bool TestScreenCastBackend::waitFor(const std::function<bool(const CastRecord&)>& done,
                                    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return done(impl_->record); });
}

} // namespace vexa::testing
