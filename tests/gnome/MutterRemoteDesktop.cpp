#include "MutterRemoteDesktop.h"

#include "PipeWireScreenStream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gio/gio.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vexa::testing {
namespace {

constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kCastStream = "org.gnome.Mutter.ScreenCast.Stream";
constexpr std::int32_t kLeftButton = 272; // BTN_LEFT
constexpr double kParkedX = 400;
constexpr double kParkedY = 12;

/// The reply of a method call; throws with D-Bus's error text.
GVariant* callSync(GDBusConnection* bus, const char* name, const std::string& object, const char* interface,
                   const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name, object.c_str(), interface, method, parameters,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply == nullptr) {
        const std::string message = std::string(interface) + "." + method + ": " + error->message;
        g_error_free(error);
        throw std::runtime_error(message);
    }
    return reply;
}

std::string objectPathOf(GVariant* reply) {
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string result = path;
    g_variant_unref(reply);
    return result;
}

/// A connection to the session's PipeWire daemon, as its clients open one.
int pipeWireConnection() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string path = std::string(runtime == nullptr ? "" : runtime) + "/pipewire-0";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket for PipeWire: " + std::string(std::strerror(errno)));
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const std::string message = "connect to " + path + ": " + std::strerror(errno);
        ::close(fd);
        throw std::runtime_error(message);
    }
    return fd;
}

} // namespace

std::vector<int> MutterFrame::at(int x, int y) const {
    const std::size_t offset = (static_cast<std::size_t>(y) * width + x) * 4;
    return {bgrx[offset + 2], bgrx[offset + 1], bgrx[offset]};
}

MutterRemoteDesktop::MutterRemoteDesktop() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    try {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus_ == nullptr) {
            const std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("session bus: " + message);
        }
        remoteSession_ = objectPathOf(callSync(bus_, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop",
                                               kRemoteDesktop, "CreateSession", nullptr));
        GVariant* id = callSync(bus_, kRemoteDesktop, remoteSession_, "org.freedesktop.DBus.Properties",
                                "Get", g_variant_new("(ss)", kRemoteSession, "SessionId"));
        GVariant* boxed = nullptr;
        g_variant_get(id, "(v)", &boxed);
        const std::string sessionId = g_variant_get_string(boxed, nullptr);
        g_variant_unref(boxed);
        g_variant_unref(id);

        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id",
                              g_variant_new_string(sessionId.c_str()));
        const std::string castSession =
            objectPathOf(callSync(bus_, kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast,
                                  "CreateSession", g_variant_new("(a{sv})", &options)));
        GVariantBuilder streamOptions;
        g_variant_builder_init(&streamOptions, G_VARIANT_TYPE_VARDICT);
        // The pointer is drawn in the picture, so that moving it makes frames whenever the test needs one.
        g_variant_builder_add(&streamOptions, "{sv}", "cursor-mode", g_variant_new_uint32(1));
        castStream_ = objectPathOf(callSync(bus_, kScreenCast, castSession, kCastSession, "RecordMonitor",
                                            g_variant_new("(sa{sv})", "", &streamOptions)));

        std::uint32_t node = 0;
        bool added = false;
        // Unsubscribed below, on this thread, before `found` goes out of scope: nothing to free later
        // (a free function would run only in a later iteration of the context).
        std::pair<std::uint32_t*, bool*> found{&node, &added};
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus_, nullptr, kCastStream, "PipeWireStreamAdded", castStream_.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                auto* result = static_cast<std::pair<std::uint32_t*, bool*>*>(data);
                g_variant_get(parameters, "(u)", result->first);
                *result->second = true;
            },
            &found, nullptr);
        g_variant_unref(callSync(bus_, kRemoteDesktop, remoteSession_, kRemoteSession, "Start", nullptr));
        const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        while (!added && g_get_monotonic_time() < deadline) {
            g_main_context_iteration(context_, FALSE);
            if (!added) {
                g_main_context_iteration(context_, TRUE);
            }
        }
        g_dbus_connection_signal_unsubscribe(bus_, subscription);
        if (!added) {
            throw std::runtime_error("mutter did not announce the screen cast's PipeWire stream");
        }
        // Mutter sends a frame when the screen changes: the pointer moves in the top bar's empty
        // middle (away from the hot corner) until the first one comes.
        stream_ = std::make_unique<PipeWireScreenStream>(pipeWireConnection(), node, callbacks());
        for (int move = 0; move < 20 && frames() == 0; ++move) {
            movePointer(kParkedX + move % 2 * 10, kParkedY);
            std::unique_lock lock(mutex_);
            arrived_.wait_for(lock, std::chrono::milliseconds(500),
                              [&] { return frames_ > 0 || !ended_.empty(); });
        }
        if (frames() == 0) {
            const std::lock_guard lock(mutex_);
            throw std::runtime_error("no frame from mutter's screen cast" +
                                     (ended_.empty() ? "" : ": " + ended_));
        }
    } catch (...) {
        release();
        throw;
    }
}

MutterRemoteDesktop::~MutterRemoteDesktop() { release(); }

void MutterRemoteDesktop::release() {
    stream_.reset();
    if (bus_ != nullptr) {
        if (!remoteSession_.empty()) {
            g_dbus_connection_call_sync(bus_, kRemoteDesktop, remoteSession_.c_str(), kRemoteSession, "Stop",
                                        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        }
        g_object_unref(bus_);
        bus_ = nullptr;
    }
    if (context_ != nullptr) {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
        context_ = nullptr;
    }
}

void MutterRemoteDesktop::call(const std::string& object, const char* interface, const char* method,
                               void* parameters) {
    g_variant_unref(
        callSync(bus_, kRemoteDesktop, object, interface, method, static_cast<GVariant*>(parameters)));
}

void MutterRemoteDesktop::movePointer(double x, double y) {
    call(remoteSession_, kRemoteSession, "NotifyPointerMotionAbsolute",
         g_variant_new("(sdd)", castStream_.c_str(), x, y));
}

PipeWireScreenStream::Callbacks MutterRemoteDesktop::callbacks() {
    return {[this](std::vector<std::uint8_t>& pixels, int width, int height) {
                const std::lock_guard lock(mutex_);
                newest_.bgrx.swap(pixels);
                newest_.width = width;
                newest_.height = height;
                ++frames_;
                arrived_.notify_all();
            },
            [this](const std::string& reason) {
                const std::lock_guard lock(mutex_);
                ended_ = reason;
                arrived_.notify_all();
            },
            {}};
}

std::uint64_t MutterRemoteDesktop::frames() {
    const std::lock_guard lock(mutex_);
    return frames_;
}

void MutterRemoteDesktop::parkPointer() { movePointer(kParkedX, kParkedY); }

void MutterRemoteDesktop::click() {
    for (const bool pressed : {true, false}) {
        call(remoteSession_, kRemoteSession, "NotifyPointerButton",
             g_variant_new("(ib)", kLeftButton, static_cast<gboolean>(pressed)));
    }
}

void MutterRemoteDesktop::typeKey(std::uint32_t keysym) {
    for (const bool pressed : {true, false}) {
        call(remoteSession_, kRemoteSession, "NotifyKeyboardKeysym",
             g_variant_new("(ub)", keysym, static_cast<gboolean>(pressed)));
    }
}

MutterFrame MutterRemoteDesktop::newestFrame(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, wait, [&] { return frames_ > 0 || !ended_.empty(); }) || !ended_.empty()) {
        throw std::runtime_error("no frame from mutter's screen cast" +
                                 (ended_.empty() ? "" : ": " + ended_));
    }
    return newest_;
}

MutterFrame MutterRemoteDesktop::frameAfter(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    const std::uint64_t seen = frames_;
    arrived_.wait_for(lock, wait, [&] { return frames_ > seen || !ended_.empty(); });
    if (frames_ == 0 || !ended_.empty()) {
        throw std::runtime_error("no frame from mutter's screen cast" +
                                 (ended_.empty() ? "" : ": " + ended_));
    }
    return newest_;
}

} // namespace vexa::testing
