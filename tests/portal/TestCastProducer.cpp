/*
 * Offers the test's picture as a PipeWire video source and sends it a counted number of times.
 * Public calls change the stream or the countdown with the thread loop locked; the PipeWire thread
 * does the sending. There a timer triggers a graph cycle while frames are due, and the process
 * callback copies the picture into a free buffer. A new size goes through format negotiation
 * first, and frames are held back until the agreed size matches the picture. The picture and the
 * hold flag have a mutex of their own; where both locks are needed, the loop's is taken first.
 */
#include "TestCastProducer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <stdexcept>
#include <string>

// PipeWire's interface calls are GNU statement expressions.
#pragma GCC diagnostic ignored "-Wpedantic"

namespace vexa::testing {
namespace {

constexpr int kExtraStrideBytes = 64; // rows padded, so that readers must honour the stride
// Differs from the 0 that CastPicture::halves stores in the fourth byte, so a reader that takes
// the filler for a colour or alpha gets 90.
constexpr std::uint8_t kFillerByte = 0x5a;
// Pods are built inside storage of this size on the caller's stack, which must therefore outlast
// the PipeWire call they are passed to.
constexpr std::size_t kParamBytes = 1024;
// A changed picture is painted a few times, 20 ms apart, as a compositor repaints a changing
// screen; a frame sent while the graph is still starting can be lost.
constexpr int kRepaints = 5;
// 4194304 bytes. A 1280x720 picture takes (1280 * 4 + 64) * 720 = 3732480 and fits; for a larger
// one buffersParam asks for the exact size.
constexpr int kBufferBytes = 4 << 20;
constexpr long kRepaintIntervalNs = 20'000'000;

/// Where each of B, G, R lands in a 4-byte pixel of the format, and where the filler goes.
struct ByteOrder {
    std::uint32_t format;
    int blue, green, red, filler;
};
// The names give the order of bytes in memory: RGBx has red at byte 0 and blue at 2, xRGB has the
// filler at 0 and blue at 3.
constexpr ByteOrder kOrders[] = {
    {SPA_VIDEO_FORMAT_BGRx, 0, 1, 2, 3}, {SPA_VIDEO_FORMAT_BGRA, 0, 1, 2, 3},
    {SPA_VIDEO_FORMAT_RGBx, 2, 1, 0, 3}, {SPA_VIDEO_FORMAT_RGBA, 2, 1, 0, 3},
    {SPA_VIDEO_FORMAT_xRGB, 3, 2, 1, 0}, {SPA_VIDEO_FORMAT_xBGR, 1, 2, 3, 0},
};

// A format needs a row in kOrders before a test can use it: the lookup happens when a frame is
// written, not when the picture is set.
const ByteOrder& orderOf(std::uint32_t format) {
    for (const ByteOrder& order : kOrders) {
        if (order.format == format) {
            return order;
        }
    }
    throw std::invalid_argument("no such test format");
}

std::uint32_t formatOf(const CastPicture& p) {
    return p.spaFormat == 0 ? std::uint32_t{SPA_VIDEO_FORMAT_BGRx} : p.spaFormat;
}

// Used for the buffer request and for writing, so both agree: a width of 100 gives 464.
int strideOf(const CastPicture& p) { return p.width * 4 + kExtraStrideBytes; }

/// The one format a stream offers: the picture's pixel format and size.
const spa_pod* formatParam(spa_pod_builder* b, const CastPicture& p, std::uint32_t paramId) {
    // Keys and values alternate between push and pop. Each value is fixed, not a choice, so a
    // reader accepts exactly this format or the negotiation fails.
    spa_pod_frame object{};
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_Format, paramId);
    spa_pod_builder_prop(b, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(b, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(b, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(b, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_id(b, formatOf(p));
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_rectangle(b, static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height));
    // 0/1 announces a variable rate: frames come when there is something to show.
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_fraction(b, 0, 1);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

/// The buffers a negotiated picture is sent in: padded rows, in memfds.
const spa_pod* buffersParam(spa_pod_builder* b, const CastPicture& negotiated) {
    const int stride = strideOf(negotiated);
    spa_pod_frame object{};
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_buffers, 0);
    spa_pod_builder_int(b, 4);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_blocks, 0);
    spa_pod_builder_int(b, 1);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_size, 0);
    // Room for any test picture, so that a new size needs no new buffers.
    spa_pod_builder_int(b, std::max(stride * negotiated.height, kBufferBytes));
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_stride, 0);
    spa_pod_builder_int(b, stride);
    spa_pod_builder_prop(b, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_frame choice{};
    // The data type is a set of bits, hence the shift and the Flags choice. MemFd alone is
    // offered, memory that can be mapped here and shared with the reader as a descriptor.
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Flags, 0);
    spa_pod_builder_int(b, 1 << SPA_DATA_MemFd);
    spa_pod_builder_pop(b, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

/// The video-transform metadata every buffer carries (when the reader asks for it too).
const spa_pod* transformParam(spa_pod_builder* b) {
    spa_pod_frame object{};
    spa_pod_builder_push_object(b, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
    spa_pod_builder_prop(b, SPA_PARAM_META_type, 0);
    spa_pod_builder_id(b, SPA_META_VideoTransform);
    spa_pod_builder_prop(b, SPA_PARAM_META_size, 0);
    // trySend looks the metadata up with this same size.
    spa_pod_builder_int(b, sizeof(spa_meta_videotransform));
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &object));
}

} // namespace

TestCastProducer::TestCastProducer(CastPicture picture, Listener listener)
    : listener_(std::move(listener)), picture_(std::move(picture)) {
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("vexa-test-cast", nullptr);
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    if (pw_thread_loop_start(loop_) < 0) {
        // The destructor does not run for a throwing constructor. shutDown copes with a core and
        // timer that were never made, as both are still null.
        shutDown();
        throw std::runtime_error("cannot start the test cast's PipeWire thread");
    }
    pw_thread_loop_lock(loop_);
    core_ = pw_context_connect(context_, nullptr, 0);
    // Saved at once, since the unlock and shutDown may change errno before the message is built.
    const int connectError = errno;
    if (core_ == nullptr) {
        pw_thread_loop_unlock(loop_);
        shutDown();
        throw std::runtime_error(std::string("test cast cannot connect to PipeWire: ") +
                                 std::strerror(connectError));
    }
    // The callback runs on the PipeWire thread, where the loop's lock is already held, so repaint
    // reads the stream's fields without locking.
    repaintTimer_ = pw_loop_add_timer(
        pw_thread_loop_get_loop(loop_),
        [](void* data, std::uint64_t) { static_cast<TestCastProducer*>(data)->repaint(); }, this);
    // First expiry and period are both 20 ms, relative to now. The timer runs for the producer's
    // whole life and does nothing while no frame is due.
    timespec interval{0, kRepaintIntervalNs};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), repaintTimer_, &interval, &interval, false);
    pw_thread_loop_unlock(loop_);
}

TestCastProducer::~TestCastProducer() { shutDown(); }

/// Stops the thread and frees what was made, in reverse order; also for a failed start.
void TestCastProducer::shutDown() {
    pw_thread_loop_lock(loop_);
    destroyStream();
    if (repaintTimer_ != nullptr) {
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), repaintTimer_);
    }
    if (core_ != nullptr) {
        pw_core_disconnect(core_);
    }
    // Has to be unlocked before the stop, which joins the thread: that thread may need the lock to
    // finish.
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
    pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
}

// Read only when a stream is created, so a live stream is not affected.
void TestCastProducer::setHoldFrames(bool hold) {
    std::lock_guard lock(mutex_);
    holdFrames_ = hold;
}

void TestCastProducer::showPicture(CastPicture picture) {
    pw_thread_loop_lock(loop_);
    bool renegotiate = false;
    {
        // This scope must end before currentPicture() below, which takes the same non-recursive
        // mutex.
        std::lock_guard lock(mutex_);
        // A new size is renegotiated, carrying the picture's format along; a format alone
        // applies from the next stream on.
        renegotiate = picture.width != picture_.width || picture.height != picture_.height;
        picture_ = std::move(picture);
    }
    // Also what releases a stream that was started with frames held.
    framesToSend_ = kRepaints;
    if (stream_ != nullptr && renegotiate) {
        std::uint8_t storage[kParamBytes];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, storage, sizeof storage);
        // Offering the new size starts a negotiation; its result arrives in onParamChanged.
        const spa_pod* params[] = {formatParam(&b, currentPicture(), SPA_PARAM_EnumFormat)};
        pw_stream_update_params(stream_, params, 1);
    }
    pw_thread_loop_unlock(loop_);
}

void TestCastProducer::sendShortFrame() {
    pw_thread_loop_lock(loop_);
    // Only the first of the frames requested here is short: trySend clears the flag once it has
    // used it, and the other four are full.
    sendShort_ = true;
    framesToSend_ = kRepaints;
    pw_thread_loop_unlock(loop_);
}

void TestCastProducer::startStream(NodeReady ready) {
    pw_thread_loop_lock(loop_);
    // The old stream goes first, because createStream overwrites `stream_`. `ready` is stored
    // between the two, so that a state change of the old stream cannot use it up; one still
    // waiting from before is dropped untold.
    destroyStream();
    pendingReady_ = std::move(ready);
    createStream();
    pw_thread_loop_unlock(loop_);
}

void TestCastProducer::endStream() {
    pw_thread_loop_lock(loop_);
    destroyStream();
    pw_thread_loop_unlock(loop_);
}

CastPicture TestCastProducer::currentPicture() const {
    std::lock_guard lock(mutex_);
    return picture_;
}

void TestCastProducer::onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto* self = static_cast<TestCastProducer*>(data);
    // A stream reaches PAUSED once its node exists, so the node id is valid here. It can return to
    // PAUSED later, so the callback is taken out to be told once; the explicit null is needed
    // because a moved-from std::function has no defined content. It is called with `mutex_` free.
    if (state == PW_STREAM_STATE_PAUSED && self->pendingReady_) {
        const NodeReady ready = std::move(self->pendingReady_);
        self->pendingReady_ = nullptr;
        int width = 0;
        int height = 0;
        {
            std::lock_guard lock(self->mutex_);
            width = self->picture_.width;
            height = self->picture_.height;
        }
        ready(pw_stream_get_node_id(self->stream_), width, height);
    }
    self->streamState_ = state;
    // Told on each state change, so the listener can hear false several times in a row.
    self->listener_.streamingChanged(state == PW_STREAM_STATE_STREAMING);
}

void TestCastProducer::onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* self = static_cast<TestCastProducer*>(data);
    // A null param means the format was cleared; `streamPicture_` then keeps the last one.
    if (id != SPA_PARAM_Format || param == nullptr) {
        return;
    }
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) {
        return;
    }
    // Size and format are overwritten with the agreed values, and they are all that is used of
    // this copy; its pixels may belong to another size.
    CastPicture negotiated = self->currentPicture();
    negotiated.width = static_cast<int>(info.size.width);
    negotiated.height = static_cast<int>(info.size.height);
    negotiated.spaFormat = info.format;
    std::uint8_t storage[kParamBytes];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, storage, sizeof storage);
    const spa_pod* params[] = {buffersParam(&b, negotiated), transformParam(&b)};
    pw_stream_update_params(self->stream_, params, 2);
    // From here on trySend finds matching sizes and lets frames through.
    self->streamPicture_ = negotiated;
}

void TestCastProducer::onProcess(void* data) { static_cast<TestCastProducer*>(data)->trySend(); }

/// The repaint timer: asks for a graph cycle while frames are due. Driving, the stream runs one
/// at once; following another driver, it asks that driver for one.
void TestCastProducer::repaint() {
    if (framesToSend_ > 0 && stream_ != nullptr && streamState_ == PW_STREAM_STATE_STREAMING) {
        pw_stream_trigger_process(stream_);
    }
}

/// In a graph cycle: sends the picture when one is due and the stream can take it.
void TestCastProducer::trySend() {
    // Each return before the frame is written leaves framesToSend_ as it is, so the timer asks for
    // another cycle 20 ms later and the frame is tried again.
    if (framesToSend_ == 0 || stream_ == nullptr || streamState_ != PW_STREAM_STATE_STREAMING) {
        return;
    }
    const CastPicture p = currentPicture();
    if (p.width != streamPicture_.width || p.height != streamPicture_.height) {
        return; // renegotiating: sent once the new format is in place
    }
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
    if (buffer == nullptr) {
        return; // all with the reader: sent when one comes back
    }
    spa_data& plane = buffer->buffer->datas[0];
    const int stride = strideOf(p);
    // Unmapped or too small for this picture. A dequeued buffer has to be queued again or the
    // stream loses it, so it goes back marked as empty.
    if (plane.data == nullptr || plane.maxsize < static_cast<std::uint32_t>(stride * p.height)) {
        plane.chunk->size = 0;
        pw_stream_queue_buffer(stream_, buffer);
        return;
    }
    // The picture's own format may differ: a change of format alone starts no negotiation, and the
    // reader still expects the agreed one.
    const ByteOrder& order = orderOf(formatOf(streamPicture_)); // as negotiated
    auto* rows = static_cast<std::uint8_t*>(plane.data);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // The source has no padding, the target does. At width 100, pixel x = 3, y = 2 is read
            // at (2 * 100 + 3) * 4 = 812 and written at 2 * 464 + 12 = 940.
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
    // Counts the padding of every row: 100x50 gives 464 * 50 = 23200, and a short frame claims
    // 11600.
    plane.chunk->size = static_cast<std::uint32_t>(stride * p.height);
    if (sendShort_) {
        plane.chunk->size /= 2;
        sendShort_ = false;
    }
    plane.chunk->flags = 0;
    // Null when the reader did not ask for this metadata; the frame then goes out without its
    // transform.
    if (auto* transform = static_cast<spa_meta_videotransform*>(spa_buffer_find_meta_data(
            buffer->buffer, SPA_META_VideoTransform, sizeof(spa_meta_videotransform)))) {
        transform->transform = p.transform;
    }
    --framesToSend_;
    pw_stream_queue_buffer(stream_, buffer);
    listener_.frameSent();
}

/// Creates the live stream, with `loop_` locked.
void TestCastProducer::createStream() {
    // The stream keeps a pointer to this table instead of a copy, so it has to be static.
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
        std::lock_guard lock(mutex_);
        p = picture_;
        // At 0 the timer triggers nothing until showPicture or sendShortFrame sets the count.
        framesToSend_ = holdFrames_ ? 0 : kRepaints;
    }
    streamState_ = PW_STREAM_STATE_UNCONNECTED;
    stream_ = pw_stream_new(core_, "vexa-test-screen",
                            pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                              PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Screen",
                                              nullptr));
    // The same hook serves one stream after another, so what the last one left in it is cleared.
    spa_zero(streamListener_);
    pw_stream_add_listener(stream_, &streamListener_, &events, this);
    std::uint8_t storage[kParamBytes];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, storage, sizeof storage);
    const spa_pod* params[] = {formatParam(&b, p, SPA_PARAM_EnumFormat)};
    // DRIVER lets pw_stream_trigger_process start a cycle; MAP_BUFFERS maps the memfds, which
    // gives trySend its plane.data. Without AUTOCONNECT the stream waits for a reader to link to
    // its node.
    pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
                      params, 1);
}

/// Destroys the live stream, if any, with `loop_` locked.
void TestCastProducer::destroyStream() {
    if (stream_ != nullptr) {
        pw_stream_destroy(stream_);
        stream_ = nullptr;
        // Runs on the thread that ends the stream, with `loop_` locked, and only if there was a
        // stream.
        listener_.streamingChanged(false);
    }
}

} // namespace vexa::testing
