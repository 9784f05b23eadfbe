#include "PipeWireScreenStream.h"

#include "CaptureError.h"
#include "CastTransform.h"
#include "Frame.h"
#include "ScreenCastFormats.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

// PipeWire's interface calls (pw_core_add_listener and the like) are GNU statement expressions.
#pragma GCC diagnostic ignored "-Wpedantic"

namespace vexa {
namespace {

constexpr std::uint32_t kMaxSide = 16384;
constexpr int kBytesPerPixel = 4;
constexpr std::size_t kParamBytes = 1024;
// Buffers the stream takes: plain memory and memfd, both mapped by PipeWire for us. DmaBuf is
// not offered: without a GPU mapping of our own it cannot be read reliably.
constexpr int kDataTypes = (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr);

void initPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

/// EnumFormat: raw video in every layout of the format table, any size, any rate.
const spa_pod* enumFormat(spa_pod_builder* b) {
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(b, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(b, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(b, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(b, SPA_MEDIA_SUBTYPE_raw);

    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(b, screenCastFormats().front().spaFormat); // the default
    for (const ScreenCastFormat& format : screenCastFormats()) {
        spa_pod_builder_id(b, format.spaFormat);
    }
    spa_pod_builder_pop(b, &choice);

    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_rectangle(b, 1920, 1080);
    spa_pod_builder_rectangle(b, 1, 1);
    spa_pod_builder_rectangle(b, kMaxSide, kMaxSide);
    spa_pod_builder_pop(b, &choice);

    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_fraction(b, 30, 1);
    spa_pod_builder_fraction(b, 0, 1);
    spa_pod_builder_fraction(b, 1000, 1);
    spa_pod_builder_pop(b, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

/// The stream's buffer parameters: mappable memory only; the header, for its "corrupted" flag;
/// the video transform, which says how the output is turned (a rotated or flipped monitor).
struct BufferParams {
    const spa_pod* buffers;
    const spa_pod* header;
    const spa_pod* transform;
};

const spa_pod* metaParam(spa_pod_builder* b, std::uint32_t type, std::size_t sizeBytes) {
    spa_pod_frame object{};
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
    spa_pod_builder_prop(b, SPA_PARAM_META_type, 0);
    spa_pod_builder_id(b, type);
    spa_pod_builder_prop(b, SPA_PARAM_META_size, 0);
    spa_pod_builder_int(b, static_cast<std::int32_t>(sizeBytes));
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

BufferParams bufferParams(spa_pod_builder* b) {
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Flags, 0);
    spa_pod_builder_int(b, kDataTypes);
    spa_pod_builder_pop(b, &choice);
    const auto* buffers = static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
    const spa_pod* header = metaParam(b, SPA_META_Header, sizeof(spa_meta_header));
    const spa_pod* transform = metaParam(b, SPA_META_VideoTransform, sizeof(spa_meta_videotransform));
    return {buffers, header, transform};
}

} // namespace

struct PipeWireScreenStream::Impl {
    Callbacks callbacks;
    std::uint32_t nodeId = 0;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};

    // Touched on PipeWire's thread only (or with its loop locked).
    const ScreenCastFormat* format = nullptr;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> turned;  // the frame turned upright, for a transformed output
    std::vector<std::uint8_t> scratch; // between turning and mirroring
    bool ended = false;

    void end(const std::string& reason) {
        if (!ended) {
            ended = true;
            callbacks.ended(reason);
        }
    }

    /// Runs the body of one of PipeWire's calls into the stream, which is C code: whatever the
    /// body throws ends the stream with a reason instead of passing through PipeWire.
    template <typename Body>
    static void guarded(void* data, const char* callback, Body&& body) noexcept {
        auto* self = static_cast<Impl*>(data);
        try {
            if (self->callbacks.entered) {
                self->callbacks.entered(callback);
            }
            body(*self);
        } catch (const std::bad_alloc&) {
            self->failed("The screen cast ran out of memory for the screen's picture");
        } catch (const std::exception& failure) {
            self->failed("The screen cast failed: ", failure.what());
        } catch (...) {
            self->failed("The screen cast failed");
        }
    }

    /// Ends the stream after a failure in one of PipeWire's calls, with `reason` and `detail`
    /// as its text; throws nothing (the text is made inside, where a failure is caught).
    void failed(const char* reason, const char* detail = "") noexcept {
        // Give the pictures' memory back.
        std::vector<std::uint8_t>().swap(pixels);
        std::vector<std::uint8_t>().swap(turned);
        std::vector<std::uint8_t>().swap(scratch);
        try {
            end(std::string(reason) + detail);
        } catch (...) {
            ended = true; // not even the report could be made; captures wait and time out instead
        }
    }

    static void onCoreError(void* data, std::uint32_t id, int, int result, const char* message) {
        guarded(data, "error", [&](Impl& self) {
            if (id == PW_ID_CORE) {
                self.end("The screen cast's PipeWire connection failed: " +
                         std::string(message != nullptr ? message : std::strerror(-result)));
            }
        });
    }

    static void onGlobalRemoved(void* data, std::uint32_t id) {
        guarded(data, "removed", [&](Impl& self) {
            if (id == self.nodeId) {
                self.end(kStreamEndedByDesktop);
            }
        });
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        guarded(data, "state", [&](Impl& self) {
            if (state == PW_STREAM_STATE_ERROR) {
                self.end("The screen cast stream failed: " +
                         std::string(error != nullptr ? error : "unknown error"));
            } else if (state == PW_STREAM_STATE_UNCONNECTED) {
                self.end("The screen cast stream was disconnected");
            }
        });
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        guarded(data, "param", [&](Impl& self) { self.formatChanged(id, param); });
    }

    void formatChanged(std::uint32_t id, const spa_pod* param) {
        if (id != SPA_PARAM_Format || param == nullptr) {
            return;
        }
        std::uint32_t mediaType = 0;
        std::uint32_t mediaSubtype = 0;
        spa_video_info_raw info{};
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0) {
            end("The desktop offers the screen in a format that is not raw video");
            return;
        }
        format = findScreenCastFormat(info.format);
        if (format == nullptr) {
            end("The desktop offers the screen in pixel format " + std::to_string(info.format) +
                ", which is not one Vexa reads");
            return;
        }
        width = static_cast<int>(std::min(info.size.width, kMaxSide));
        height = static_cast<int>(std::min(info.size.height, kMaxSide));

        std::uint8_t storage[kParamBytes];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, storage, sizeof storage);
        const BufferParams wanted = bufferParams(&builder);
        const spa_pod* params[] = {wanted.buffers, wanted.header, wanted.transform};
        pw_stream_update_params(stream, params, 3);
    }

    static void onProcess(void* data) {
        auto* self = static_cast<Impl*>(data);
        // Only the newest frame matters: older ones go straight back.
        pw_buffer* newest = nullptr;
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream)) {
            if (newest != nullptr) {
                pw_stream_queue_buffer(self->stream, newest);
            }
            newest = buffer;
        }
        if (newest != nullptr) {
            // The buffer goes back to PipeWire also when taking the frame fails.
            guarded(data, "process", [&](Impl& stream) { stream.take(*newest->buffer); });
            pw_stream_queue_buffer(self->stream, newest);
        }
    }

    /// Converts the buffer's frame when it holds a whole picture of the negotiated size.
    void take(const spa_buffer& buffer) {
        if (format == nullptr || buffer.n_datas < 1) {
            return;
        }
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(&buffer, SPA_META_Header, sizeof(spa_meta_header)));
        if (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) {
            return;
        }
        const spa_data& plane = buffer.datas[0];
        if (plane.data == nullptr || plane.chunk == nullptr ||
            (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
            return; // not mapped (a DmaBuf we cannot read) or marked broken
        }
        const CastChunk chunk{plane.chunk->offset, plane.chunk->size, plane.chunk->stride, plane.maxsize};
        const std::optional<std::ptrdiff_t> stride = checkedCastStride(chunk, width, height);
        if (!stride) {
            return;
        }
        const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * kBytesPerPixel;
        pixels.resize(static_cast<std::size_t>(rowBytes) * height);
        const FrameView frame{pixels.data(), width, height, rowBytes};
        convertCastFrame(*format, static_cast<const std::uint8_t*>(plane.data) + chunk.offset, *stride,
                         frame);

        const auto* transform = static_cast<const spa_meta_videotransform*>(
            spa_buffer_find_meta_data(&buffer, SPA_META_VideoTransform, sizeof(spa_meta_videotransform)));
        if (transform == nullptr || isUpright(transform->transform)) {
            callbacks.frame(pixels, width, height);
            return;
        }
        int uprightWidth = width;
        int uprightHeight = height;
        uprightSize(transform->transform, uprightWidth, uprightHeight);
        const std::ptrdiff_t uprightRowBytes = static_cast<std::ptrdiff_t>(uprightWidth) * kBytesPerPixel;
        turned.resize(pixels.size());
        turnUpright(transform->transform, frame,
                    FrameView{turned.data(), uprightWidth, uprightHeight, uprightRowBytes}, scratch);
        callbacks.frame(turned, uprightWidth, uprightHeight);
    }

    /// Stops the thread and frees everything, in reverse order; safe on a half-built stream.
    void teardown() {
        if (loop != nullptr) {
            pw_thread_loop_lock(loop);
            ended = true; // destroying the stream reports "unconnected"; nobody listens anymore
            if (stream != nullptr) {
                pw_stream_destroy(stream);
                stream = nullptr;
            }
            if (registry != nullptr) {
                pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
                registry = nullptr;
            }
            if (core != nullptr) {
                pw_core_disconnect(core);
                core = nullptr;
            }
            pw_thread_loop_unlock(loop);
            pw_thread_loop_stop(loop);
        }
        if (context != nullptr) {
            pw_context_destroy(context);
            context = nullptr;
        }
        if (loop != nullptr) {
            pw_thread_loop_destroy(loop);
            loop = nullptr;
        }
    }
};

PipeWireScreenStream::PipeWireScreenStream(int pipeWireFd, std::uint32_t nodeId, Callbacks callbacks)
    : impl_(std::make_unique<Impl>()) {
    static const pw_core_events kCoreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = Impl::onCoreError;
        return events;
    }();
    static const pw_registry_events kRegistryEvents = [] {
        pw_registry_events events{};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global_remove = Impl::onGlobalRemoved;
        return events;
    }();
    static const pw_stream_events kStreamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = Impl::onStateChanged;
        events.param_changed = Impl::onParamChanged;
        events.process = Impl::onProcess;
        return events;
    }();
    Impl& s = *impl_;
    s.callbacks = std::move(callbacks);
    s.nodeId = nodeId;
    initPipeWire();
    const auto fail = [&](const std::string& step) {
        const std::string reason = std::strerror(errno);
        s.teardown();
        throw CaptureError("Could not " + step + " for the screen cast: " + reason);
    };

    s.loop = pw_thread_loop_new("vexa-screencast", nullptr);
    if (s.loop == nullptr) {
        ::close(pipeWireFd);
        fail("create PipeWire's thread");
    }
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (s.context == nullptr) {
        ::close(pipeWireFd);
        fail("create a PipeWire context");
    }
    if (pw_thread_loop_start(s.loop) < 0) {
        ::close(pipeWireFd);
        fail("start PipeWire's thread");
    }
    pw_thread_loop_lock(s.loop);
    s.core = pw_context_connect_fd(s.context, pipeWireFd, nullptr, 0); // takes the descriptor
    if (s.core == nullptr) {
        pw_thread_loop_unlock(s.loop);
        fail("connect to PipeWire");
    }
    pw_core_add_listener(s.core, &s.coreListener, &kCoreEvents, &s);
    s.registry = pw_core_get_registry(s.core, PW_VERSION_REGISTRY, 0);
    if (s.registry != nullptr) {
        pw_registry_add_listener(s.registry, &s.registryListener, &kRegistryEvents, &s);
    }
    s.stream = pw_stream_new(s.core, "Vexa screen",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (s.stream == nullptr) {
        pw_thread_loop_unlock(s.loop);
        fail("create a PipeWire stream");
    }
    pw_stream_add_listener(s.stream, &s.streamListener, &kStreamEvents, &s);
    std::uint8_t storage[kParamBytes];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, storage, sizeof storage);
    const spa_pod* params[] = {enumFormat(&builder)};
    const int connected = pw_stream_connect(
        s.stream, PW_DIRECTION_INPUT, nodeId,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(s.loop);
    if (connected < 0) {
        errno = -connected;
        fail("connect to the desktop's stream");
    }
}

PipeWireScreenStream::~PipeWireScreenStream() { impl_->teardown(); }

} // namespace vexa
