#include "PortalSession.h"

#include "CaptureError.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <iostream>
#include <optional>
#include <unistd.h>
#include <vector>

namespace vexa {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr const char* kRequestPathPrefix = "/org/freedesktop/portal/desktop/request/";
constexpr const char* kHostRegistry = "org.freedesktop.host.portal.Registry";
/// The application the portal names in its dialogs and indicators: the desktop entry vexa.desktop.
constexpr const char* kAppId = "vexa";

// ScreenCast's numbers: source types, cursor modes, persist modes, Response codes.
constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kCursorHidden = 1;
constexpr std::uint32_t kCursorEmbedded = 2;
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr std::uint32_t kFirstVersionWithPersistence = 4;
constexpr std::uint32_t kResponseSuccess = 0;
constexpr std::uint32_t kResponseCancelled = 1;
constexpr int kCloseTimeoutMs = 2000;
constexpr int kRegisterTimeoutMs = 2000;

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

std::string errorText(GError* error) {
    if (error == nullptr) {
        return "unknown error";
    }
    g_dbus_error_strip_remote_error(error);
    return error->message;
}

/// Throws what a user learns when the desktop answers a request with anything but success.
[[noreturn]] void throwRefusal(const char* step, std::uint32_t code) {
    if (code == kResponseCancelled) {
        throw SharingRefused(
            "The desktop did not allow sharing the screen (the request was refused or cancelled)");
    }
    throw CaptureError(std::string("The desktop ended the screen-sharing request at ") + step +
                       " (response " + std::to_string(code) + ")");
}

} // namespace

struct PortalSession::Impl {
    GMainContext* context = nullptr;
    std::function<bool()> stopRequested;
    GDBusConnection* connection = nullptr;
    std::string senderPath; ///< the unique name as request paths spell it: ":1.42" -> "1_42"
    unsigned nextToken = 0;
    std::string sessionHandle;
    std::vector<guint> subscriptions;
    std::function<void()> closed;
    bool sessionClosed = false; ///< the desktop sent Closed
    bool opened = false;        ///< open() is done: Closed is now news for the owner

    ~Impl() {
        if (connection == nullptr) {
            return;
        }
        for (const guint id : subscriptions) {
            g_dbus_connection_signal_unsubscribe(connection, id);
        }
        if (!sessionHandle.empty()) {
            // Ending the connection ends the session too; Close says so first, explicitly.
            VariantPtr ignored(g_dbus_connection_call_sync(
                connection, kPortalName, sessionHandle.c_str(), kSession, "Close", nullptr, nullptr,
                G_DBUS_CALL_FLAGS_NONE, kCloseTimeoutMs, nullptr, nullptr));
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }

    /// Names the program to a portal that asks programs outside a sandbox who they are (its host
    /// registry, before any other call on the connection), so that its dialogs show the desktop
    /// entry's name and icon. Portals without the registry (xdg-desktop-portal before 1.19) name
    /// the caller from its systemd unit or not at all; their refusal changes nothing else.
    void registerApplication() {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        VariantPtr ignored(
            g_dbus_connection_call_sync(connection, kPortalName, kPortalPath, kHostRegistry, "Register",
                                        g_variant_new("(sa{sv})", kAppId, &options), nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs, nullptr, nullptr));
    }

    /// A fresh handle token; `options` gets it as "handle_token" (or `key`).
    std::string addToken(GVariantBuilder* options, const char* key = "handle_token") {
        std::string token = "vexa" + std::to_string(++nextToken);
        g_variant_builder_add(options, "{sv}", key, g_variant_new_string(token.c_str()));
        return token;
    }

    /// A ScreenCast property, or nothing when the portal does not have it.
    std::optional<std::uint32_t> property(const char* name) {
        GError* rawError = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(
            connection, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kScreenCast, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, &rawError));
        ErrorPtr error(rawError);
        if (!reply) {
            if (g_error_matches(rawError, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                g_error_matches(rawError, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
                throw CaptureError("Screen sharing is not available: no desktop portal answers on the "
                                   "session bus (" +
                                   errorText(rawError) + ")");
            }
            if (g_error_matches(rawError, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                g_error_matches(rawError, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
                g_error_matches(rawError, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)) {
                return std::nullopt;
            }
            throw CaptureError(std::string("Could not ask the desktop portal for ScreenCast's ") + name +
                               ": " + errorText(rawError));
        }
        VariantPtr boxed;
        {
            GVariant* inner = nullptr;
            g_variant_get(reply.get(), "(v)", &inner);
            boxed.reset(inner);
        }
        if (!g_variant_is_of_type(boxed.get(), G_VARIANT_TYPE_UINT32)) {
            return std::nullopt;
        }
        return g_variant_get_uint32(boxed.get());
    }

    struct Response {
        bool arrived = false;
        std::uint32_t code = 2;
        VariantPtr results;
    };

    // GDBus calls these two from C: nothing may pass through them. Reading the answer throws nothing.
    static void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) noexcept {
        auto* response = static_cast<Response*>(data);
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response->code, &results);
        response->results.reset(results);
        response->arrived = true;
    }

    /// Calls a ScreenCast method that answers through a Request object, and waits for that
    /// Response. `parameters` (floating) carries options holding `token` as "handle_token".
    /// The signal is subscribed before the call, on the path the portal derives from the token,
    /// so an answer that comes at once is not missed.
    Response request(const char* method, GVariant* parameters, const std::string& token) {
        Response response;
        const std::string expected = kRequestPathPrefix + senderPath + "/" + token;
        guint subscription = subscribeResponse(expected, &response);
        GError* rawError = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(connection, kPortalName, kPortalPath, kScreenCast,
                                                     method, parameters, G_VARIANT_TYPE("(o)"),
                                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &rawError));
        ErrorPtr error(rawError);
        if (!reply) {
            g_dbus_connection_signal_unsubscribe(connection, subscription);
            throw CaptureError(std::string("The desktop portal refused ScreenCast.") + method + ": " +
                               errorText(rawError));
        }
        const gchar* handle = nullptr;
        g_variant_get(reply.get(), "(&o)", &handle);
        const std::string handlePath = handle;
        if (handlePath != expected) {
            // Portals before handle tokens pick their own path.
            g_dbus_connection_signal_unsubscribe(connection, subscription);
            subscription = subscribeResponse(handlePath, &response);
        }
        while (!response.arrived && !sessionClosed && !stopRequested()) {
            g_main_context_iteration(context, TRUE);
        }
        // A refused Start also closes the session: take the answer if it came along.
        while (!response.arrived && g_main_context_iteration(context, FALSE)) {
        }
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        if (!response.arrived && sessionClosed) {
            throw CaptureError("The desktop ended the screen-sharing session");
        }
        if (!response.arrived) {
            VariantPtr ignored(g_dbus_connection_call_sync(
                connection, kPortalName, handlePath.c_str(), kRequest, "Close", nullptr, nullptr,
                G_DBUS_CALL_FLAGS_NONE, kCloseTimeoutMs, nullptr, nullptr));
            throw CaptureError("The screen-sharing request was abandoned");
        }
        if (!response.results) {
            response.results.reset(
                g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
        }
        return response;
    }

    guint subscribeResponse(const std::string& path, Response* response) {
        return g_dbus_connection_signal_subscribe(connection, kPortalName, kRequest, "Response", path.c_str(),
                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onResponse, response,
                                                  nullptr);
    }

    static void onClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                         gpointer data) noexcept {
        auto* self = static_cast<Impl*>(data);
        self->sessionClosed = true;
        if (self->opened && self->closed) {
            try {
                self->closed();
            } catch (...) {
                // The owner could not take the news (out of memory, say). The session is marked
                // closed, and its stream, which ends with it, reports the end instead.
            }
        }
    }
};

PortalSession::PortalSession(GMainContext* context, std::function<bool()> stopRequested)
    : impl_(std::make_unique<Impl>()) {
    impl_->context = context;
    impl_->stopRequested = std::move(stopRequested);
    GError* rawError = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &rawError);
    if (address == nullptr) {
        ErrorPtr error(rawError);
        throw CaptureError("Screen sharing is not available: no session bus (" + errorText(rawError) + ")");
    }
    // A connection of our own: its signals are delivered to `context`, and closing it ends
    // whatever the portal still holds for us.
    impl_->connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &rawError);
    g_free(address);
    if (impl_->connection == nullptr) {
        ErrorPtr error(rawError);
        throw CaptureError("Screen sharing is not available: could not connect to the session bus (" +
                           errorText(rawError) + ")");
    }
    g_dbus_connection_set_exit_on_close(impl_->connection, FALSE);
    std::string sender = g_dbus_connection_get_unique_name(impl_->connection);
    if (!sender.empty() && sender.front() == ':') {
        sender.erase(0, 1);
    }
    for (char& c : sender) {
        c = c == '.' ? '_' : c;
    }
    impl_->senderPath = sender;
    impl_->registerApplication();
}

PortalSession::~PortalSession() = default;

PortalStream PortalSession::open(const RestoreTokenFile& tokens, const std::string& parentWindow,
                                 std::function<void()> closed) {
    Impl& portal = *impl_;
    const std::uint32_t version = portal.property("version").value_or(1);
    const std::uint32_t sourceTypes = portal.property("AvailableSourceTypes").value_or(kSourceMonitor);
    const std::uint32_t cursorModes = portal.property("AvailableCursorModes").value_or(0);
    if ((sourceTypes & kSourceMonitor) == 0) {
        throw CaptureError("The desktop offers no monitor for screen sharing");
    }

    // CreateSession
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    std::string token = portal.addToken(&options);
    portal.addToken(&options, "session_handle_token");
    Impl::Response created = portal.request("CreateSession", g_variant_new("(a{sv})", &options), token);
    if (created.code != kResponseSuccess) {
        throwRefusal("CreateSession", created.code);
    }
    VariantPtr handle(g_variant_lookup_value(created.results.get(), "session_handle", nullptr));
    if (!handle || !(g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                     g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
        throw CaptureError("The desktop portal created a screen-sharing session without a handle");
    }
    portal.sessionHandle = g_variant_get_string(handle.get(), nullptr);
    portal.closed = std::move(closed);
    portal.subscriptions.push_back(g_dbus_connection_signal_subscribe(
        portal.connection, kPortalName, kSession, "Closed", portal.sessionHandle.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, Impl::onClosed, &portal, nullptr));
    const char* session = portal.sessionHandle.c_str();

    // SelectSources: one monitor, the cursor as the X11 back end shows it (not at all) where the
    // desktop can leave it out, and consent that lasts until the user revokes it.
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    token = portal.addToken(&options);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kSourceMonitor));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    if ((cursorModes & kCursorHidden) != 0) {
        g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorHidden));
    } else if ((cursorModes & kCursorEmbedded) != 0) {
        g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorEmbedded));
    }
    const bool persists = version >= kFirstVersionWithPersistence;
    if (persists) {
        g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
        const std::string restoreToken = tokens.load();
        if (!restoreToken.empty()) {
            g_variant_builder_add(&options, "{sv}", "restore_token",
                                  g_variant_new_string(restoreToken.c_str()));
        }
    }
    Impl::Response selected =
        portal.request("SelectSources", g_variant_new("(oa{sv})", session, &options), token);
    if (selected.code != kResponseSuccess) {
        throwRefusal("SelectSources", selected.code);
    }

    // Start: where the desktop asks the user, the first time.
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    token = portal.addToken(&options);
    Impl::Response started =
        portal.request("Start", g_variant_new("(osa{sv})", session, parentWindow.c_str(), &options), token);
    if (started.code != kResponseSuccess) {
        throwRefusal("Start", started.code);
    }
    if (persists) {
        const gchar* newToken = nullptr;
        const bool kept = g_variant_lookup(started.results.get(), "restore_token", "&s", &newToken);
        // Without a new token the old one was used up: forget it.
        if (const std::string failure = tokens.store(kept ? newToken : ""); !failure.empty()) {
            std::cerr << "vexa: the screen-sharing permission is not kept: " << failure << '\n';
        }
    }
    VariantPtr streams(g_variant_lookup_value(started.results.get(), "streams", G_VARIANT_TYPE("a(ua{sv})")));
    if (!streams || g_variant_n_children(streams.get()) == 0) {
        throw CaptureError("The desktop started screen sharing without a stream");
    }
    PortalStream stream;
    {
        GVariant* properties = nullptr;
        g_variant_get_child(streams.get(), 0, "(u@a{sv})", &stream.nodeId, &properties);
        g_variant_unref(properties);
    }

    // OpenPipeWireRemote
    GError* rawError = nullptr;
    GUnixFDList* fds = nullptr;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    VariantPtr remote(g_dbus_connection_call_with_unix_fd_list_sync(
        portal.connection, kPortalName, kPortalPath, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", session, &options), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &fds, nullptr, &rawError));
    ErrorPtr error(rawError);
    std::unique_ptr<GUnixFDList, ObjectUnref> fdList(fds);
    if (!remote || !fdList) {
        throw CaptureError("The desktop portal gave no PipeWire connection: " + errorText(rawError));
    }
    gint32 index = -1;
    g_variant_get(remote.get(), "(h)", &index);
    stream.pipeWireFd = g_unix_fd_list_get(fdList.get(), index, &rawError);
    if (stream.pipeWireFd < 0) {
        error.reset(rawError);
        throw CaptureError("The desktop portal gave no PipeWire connection: " + errorText(rawError));
    }
    if (portal.sessionClosed) {
        ::close(stream.pipeWireFd);
        throw CaptureError("The desktop ended the screen-sharing session");
    }
    portal.opened = true;
    return stream;
}

} // namespace vexa
