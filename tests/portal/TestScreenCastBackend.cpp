#include "TestScreenCastBackend.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <gio/gio.h>
#include <map>
#include <mutex>
#include <pipewire/pipewire.h>
#include <set>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sstream>
#include <stdexcept>
#include <thread>

// PipeWire's interface calls are GNU statement expressions.
#pragma GCC diagnostic ignored "-Wpedantic"

namespace vexa::testing {
namespace {

constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterfaceFolder = "/usr/share/dbus-1/interfaces/";
constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kSourceWindow = 2;
constexpr std::uint32_t kCursorModes = 1 | 2 | 4;
constexpr std::uint32_t kVersion = 4;
constexpr int kExtraStrideBytes = 64; // rows padded, so that readers must honour the stride
constexpr std::uint8_t kFillerByte = 0x5a;
constexpr std::size_t kParamBytes = 1024;
constexpr const char* kRestoreVendor = "vexa-test";
// A changed picture is painted a few times, 20 ms apart, as a compositor repaints a changing
// screen; a frame sent while the graph is still starting can be lost.
constexpr int kRepaints = 5;
constexpr int kBufferBytes = 4 << 20;
constexpr long kRepaintIntervalNs = 20'000'000;

/// Where each of B, G, R lands in a 4-byte pixel of the format, and where the filler goes.
struct ByteOrder {
    std::uint32_t format;
    int blue, green, red, filler;
};
constexpr ByteOrder kOrders[] = {
    {SPA_VIDEO_FORMAT_BGRx, 0, 1, 2, 3}, {SPA_VIDEO_FORMAT_BGRA, 0, 1, 2, 3},
    {SPA_VIDEO_FORMAT_RGBx, 2, 1, 0, 3}, {SPA_VIDEO_FORMAT_RGBA, 2, 1, 0, 3},
    {SPA_VIDEO_FORMAT_xRGB, 3, 2, 1, 0}, {SPA_VIDEO_FORMAT_xBGR, 1, 2, 3, 0},
};

const ByteOrder& orderOf(std::uint32_t format) {
    for (const ByteOrder& order : kOrders) {
        if (order.format == format) {
            return order;
        }
    }
    throw std::invalid_argument("no such test format");
}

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

CastPicture CastPicture::halves(int width, int height, std::vector<int> left, std::vector<int> right) {
    CastPicture picture{width, height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4), 0};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::vector<int>& colour = x < width / 2 ? left : right;
            std::uint8_t* pixel = &picture.bgrx[(static_cast<std::size_t>(y) * width + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(colour[2]);
            pixel[1] = static_cast<std::uint8_t>(colour[1]);
            pixel[2] = static_cast<std::uint8_t>(colour[0]);
            pixel[3] = 0;
        }
    }
    return picture;
}

struct TestScreenCastBackend::Impl {
    // D-Bus side, on its own thread.
    GMainContext* context = g_main_context_new();
    GMainLoop* mainLoop = g_main_loop_new(context, FALSE);
    std::thread dbusThread;
    GDBusConnection* connection = nullptr;
    GDBusInterfaceInfo* screenCastInfo = nullptr;
    GDBusInterfaceInfo* sessionInfo = nullptr;
    guint screenCastObject = 0;

    // PipeWire side.
    pw_thread_loop* loop = nullptr;
    pw_context* pwContext = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr; // the live stream, with `loop` locked
    spa_hook streamListener{};
    GDBusMethodInvocation* pendingStart = nullptr; // answered once the stream has its node
    std::string pendingStartGrant;
    std::uint32_t pendingPersistMode = 0;
    int framesToSend = 0; // repaints left of the current picture
    spa_source* repaintTimer = nullptr;
    bool sendShort = false;
    pw_stream_state streamState = PW_STREAM_STATE_UNCONNECTED;

    // Shared, under `mutex`.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    CastRecord record;
    CastPicture picture;
    CastPicture streamPicture; // what the live stream negotiated
    bool consent = true;
    bool holdFrames = false;
    std::set<std::string> validGrants;
    std::map<std::string, guint> sessions; // session handle -> registration
    int nextGrant = 0;

    template <typename Change>
    void update(Change change) {
        {
            std::lock_guard lock(mutex);
            change(record);
        }
        changed.notify_all();
    }

    // ---- PipeWire producer ----

    static std::uint32_t formatOf(const CastPicture& p) {
        return p.spaFormat == 0 ? std::uint32_t{SPA_VIDEO_FORMAT_BGRx} : p.spaFormat;
    }
    static int strideOf(const CastPicture& p) { return p.width * 4 + kExtraStrideBytes; }

    const spa_pod* formatParam(spa_pod_builder* b, const CastPicture& p, std::uint32_t paramId) {
        spa_pod_frame object{};
        spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, paramId);
        spa_pod_builder_prop(b, SPA_FORMAT_mediaType, 0);
        spa_pod_builder_id(b, SPA_MEDIA_TYPE_video);
        spa_pod_builder_prop(b, SPA_FORMAT_mediaSubtype, 0);
        spa_pod_builder_id(b, SPA_MEDIA_SUBTYPE_raw);
        spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
        spa_pod_builder_id(b, formatOf(p));
        spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_size, 0);
        spa_pod_builder_rectangle(b, static_cast<std::uint32_t>(p.width),
                                  static_cast<std::uint32_t>(p.height));
        spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_framerate, 0);
        spa_pod_builder_fraction(b, 0, 1);
        return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<Impl*>(data);
        if (state == PW_STREAM_STATE_PAUSED && self->pendingStart != nullptr) {
            self->answerStart(pw_stream_get_node_id(self->stream));
        }
        self->streamState = state;
        const bool streaming = state == PW_STREAM_STATE_STREAMING;
        self->update([&](CastRecord& r) { r.streaming = streaming; });
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Impl*>(data);
        if (id != SPA_PARAM_Format || param == nullptr) {
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) {
            return;
        }
        CastPicture negotiated;
        {
            std::lock_guard lock(self->mutex);
            negotiated = self->picture;
        }
        negotiated.width = static_cast<int>(info.size.width);
        negotiated.height = static_cast<int>(info.size.height);
        negotiated.spaFormat = info.format;
        const int stride = strideOf(negotiated);
        std::uint8_t storage[kParamBytes];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, storage, sizeof storage);
        spa_pod_frame object{};
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_buffers, 0);
        spa_pod_builder_int(&b, 4);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_blocks, 0);
        spa_pod_builder_int(&b, 1);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_size, 0);
        // Room for any test picture, so that a new size needs no new buffers.
        spa_pod_builder_int(&b, std::max(stride * negotiated.height, kBufferBytes));
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_stride, 0);
        spa_pod_builder_int(&b, stride);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
        spa_pod_frame choice{};
        spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Flags, 0);
        spa_pod_builder_int(&b, 1 << SPA_DATA_MemFd);
        spa_pod_builder_pop(&b, &choice);
        const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object))};
        pw_stream_update_params(self->stream, params, 1);
        self->streamPicture = negotiated;
    }

    static void onProcess(void* data) { static_cast<Impl*>(data)->trySend(); }

    /// The repaint timer: asks for a graph cycle while frames are due. Driving, the stream
    /// runs one at once; following another driver, it asks that driver for one.
    void repaint() {
        if (framesToSend > 0 && stream != nullptr && streamState == PW_STREAM_STATE_STREAMING) {
            pw_stream_trigger_process(stream);
        }
    }

    /// In a graph cycle: sends the picture when one is due and the stream can take it.
    void trySend() {
        if (framesToSend == 0 || stream == nullptr || streamState != PW_STREAM_STATE_STREAMING) {
            return;
        }
        CastPicture p;
        {
            std::lock_guard lock(mutex);
            p = picture;
        }
        if (p.width != streamPicture.width || p.height != streamPicture.height) {
            return; // renegotiating: sent once the new format is in place
        }
        pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
        if (buffer == nullptr) {
            return; // all with the reader: sent when one comes back
        }
        spa_data& plane = buffer->buffer->datas[0];
        const int stride = strideOf(p);
        if (plane.data == nullptr || plane.maxsize < static_cast<std::uint32_t>(stride * p.height)) {
            plane.chunk->size = 0;
            pw_stream_queue_buffer(stream, buffer);
            return;
        }
        const ByteOrder& order = orderOf(formatOf(streamPicture)); // as negotiated
        auto* rows = static_cast<std::uint8_t*>(plane.data);
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const std::uint8_t* in = &p.bgrx[(static_cast<std::size_t>(y) * p.width + x) * 4];
                std::uint8_t* out = rows + static_cast<std::ptrdiff_t>(y) * stride + x * 4;
                out[order.blue] = in[0];
                out[order.green] = in[1];
                out[order.red] = in[2];
                out[order.filler] = kFillerByte;
            }
        }
        plane.chunk->offset = 0;
        plane.chunk->stride = stride;
        plane.chunk->size = static_cast<std::uint32_t>(stride * p.height);
        if (sendShort) {
            plane.chunk->size /= 2;
            sendShort = false;
        }
        plane.chunk->flags = 0;
        --framesToSend;
        pw_stream_queue_buffer(stream, buffer);
        update([](CastRecord& r) { ++r.framesSent; });
    }

    /// Creates the live stream (with `loop` locked); Start is answered once it has its node.
    void createStream() {
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = onStateChanged;
            e.param_changed = onParamChanged;
            e.process = onProcess;
            return e;
        }();
        CastPicture p;
        {
            std::lock_guard lock(mutex);
            p = picture;
            framesToSend = holdFrames ? 0 : kRepaints;
        }
        streamState = PW_STREAM_STATE_UNCONNECTED;
        stream = pw_stream_new(core, "vexa-test-screen",
                               pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE,
                                                 "Video", PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE,
                                                 "Screen", nullptr));
        spa_zero(streamListener);
        pw_stream_add_listener(stream, &streamListener, &events, this);
        std::uint8_t storage[kParamBytes];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, storage, sizeof storage);
        const spa_pod* params[] = {formatParam(&b, p, SPA_PARAM_EnumFormat)};
        pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 1);
    }

    /// With `loop` locked.
    void destroyStream() {
        if (stream != nullptr) {
            pw_stream_destroy(stream);
            stream = nullptr;
            update([](CastRecord& r) { r.streaming = false; });
        }
    }

    // ---- D-Bus backend ----

    void answerStart(std::uint32_t nodeId) {
        GVariantBuilder streams;
        g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "position", g_variant_new("(ii)", 0, 0));
        g_variant_builder_add(&properties, "{sv}", "size",
                              g_variant_new("(ii)", streamPictureWidth(), streamPictureHeight()));
        g_variant_builder_add(&properties, "{sv}", "source_type", g_variant_new_uint32(kSourceMonitor));
        g_variant_builder_add(&streams, "(u@a{sv})", nodeId, g_variant_builder_end(&properties));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
        if (pendingPersistMode != 0) {
            g_variant_builder_add(&results, "{sv}", "persist_mode", g_variant_new_uint32(pendingPersistMode));
            g_variant_builder_add(
                &results, "{sv}", "restore_data",
                g_variant_new("(suv)", kRestoreVendor, 1u, g_variant_new_string(pendingStartGrant.c_str())));
        }
        g_dbus_method_invocation_return_value(
            pendingStart, g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
        pendingStart = nullptr;
    }

    int streamPictureWidth() {
        std::lock_guard lock(mutex);
        return picture.width;
    }
    int streamPictureHeight() {
        std::lock_guard lock(mutex);
        return picture.height;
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
        pw_thread_loop_lock(loop);
        destroyStream();
        pw_thread_loop_unlock(loop);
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
            pw_thread_loop_lock(self->loop);
            self->destroyStream();
            self->pendingStart = invocation;
            self->pendingStartGrant = grant;
            self->pendingPersistMode = persist;
            self->createStream();
            pw_thread_loop_unlock(self->loop);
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
    s.picture = std::move(picture);
    s.screenCastInfo = interfaceFromFile("org.freedesktop.impl.portal.ScreenCast");
    s.sessionInfo = interfaceFromFile("org.freedesktop.impl.portal.Session");

    pw_init(nullptr, nullptr);
    s.loop = pw_thread_loop_new("vexa-test-cast", nullptr);
    s.pwContext = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (pw_thread_loop_start(s.loop) < 0) {
        throw std::runtime_error("cannot start the test cast's PipeWire thread");
    }
    pw_thread_loop_lock(s.loop);
    s.core = pw_context_connect(s.pwContext, nullptr, 0);
    s.repaintTimer = pw_loop_add_timer(
        pw_thread_loop_get_loop(s.loop),
        [](void* data, std::uint64_t) { static_cast<Impl*>(data)->repaint(); }, &s);
    timespec interval{0, kRepaintIntervalNs};
    pw_loop_update_timer(pw_thread_loop_get_loop(s.loop), s.repaintTimer, &interval, &interval, false);
    pw_thread_loop_unlock(s.loop);
    if (s.core == nullptr) {
        throw std::runtime_error(std::string("test cast cannot connect to PipeWire: ") +
                                 std::strerror(errno));
    }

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
    if (s.loop != nullptr) {
        pw_thread_loop_lock(s.loop);
        s.destroyStream();
        if (s.repaintTimer != nullptr) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(s.loop), s.repaintTimer);
        }
        if (s.core != nullptr) {
            pw_core_disconnect(s.core);
        }
        pw_thread_loop_unlock(s.loop);
        pw_thread_loop_stop(s.loop);
        pw_context_destroy(s.pwContext);
        pw_thread_loop_destroy(s.loop);
    }
    g_dbus_interface_info_unref(s.screenCastInfo);
    g_dbus_interface_info_unref(s.sessionInfo);
    g_main_loop_unref(s.mainLoop);
    g_main_context_unref(s.context);
}

void TestScreenCastBackend::setConsent(bool allow) {
    std::lock_guard lock(impl_->mutex);
    impl_->consent = allow;
}

void TestScreenCastBackend::setHoldFrames(bool hold) {
    std::lock_guard lock(impl_->mutex);
    impl_->holdFrames = hold;
}

void TestScreenCastBackend::showPicture(CastPicture picture) {
    Impl& s = *impl_;
    pw_thread_loop_lock(s.loop);
    bool renegotiate = false;
    {
        std::lock_guard lock(s.mutex);
        // A new size is renegotiated, carrying the picture's format along; a format alone
        // applies from the next stream on.
        renegotiate = picture.width != s.picture.width || picture.height != s.picture.height;
        s.picture = std::move(picture);
    }
    s.framesToSend = kRepaints;
    if (s.stream != nullptr) {
        if (renegotiate) {
            std::uint8_t storage[kParamBytes];
            spa_pod_builder b{};
            spa_pod_builder_init(&b, storage, sizeof storage);
            CastPicture p;
            {
                std::lock_guard lock(s.mutex);
                p = s.picture;
            }
            const spa_pod* params[] = {s.formatParam(&b, p, SPA_PARAM_EnumFormat)};
            pw_stream_update_params(s.stream, params, 1);
        }
    }
    pw_thread_loop_unlock(s.loop);
}

void TestScreenCastBackend::sendShortFrame() {
    Impl& s = *impl_;
    pw_thread_loop_lock(s.loop);
    s.sendShort = true;
    s.framesToSend = kRepaints;
    pw_thread_loop_unlock(s.loop);
}

void TestScreenCastBackend::endStream() {
    pw_thread_loop_lock(impl_->loop);
    impl_->destroyStream();
    pw_thread_loop_unlock(impl_->loop);
}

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
