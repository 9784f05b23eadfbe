#pragma once

#include "CastPicture.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <pipewire/pipewire.h>

namespace vexa::testing {

/// The PipeWire side of the test desktop's screen casting: a video source node showing the
/// test's picture, run on its own PipeWire thread. A stream sends its first frames as soon as it
/// streams, and the picture again whenever it changes, repainted a few times as compositors do.
class TestCastProducer {
public:
    /// What the producer tells its owner, always on the PipeWire thread.
    struct Listener {
        std::function<void(bool streaming)> streamingChanged; ///< a consumer linked or went away
        std::function<void()> frameSent;
    };
    /// Told once, on the PipeWire thread, that a new stream has its node, and the picture's size.
    using NodeReady = std::function<void(std::uint32_t nodeId, int width, int height)>;

    /// Connects to the PipeWire daemon named by the environment.
    TestCastProducer(CastPicture picture, Listener listener);
    ~TestCastProducer();
    TestCastProducer(const TestCastProducer&) = delete;
    TestCastProducer& operator=(const TestCastProducer&) = delete;

    /// While set, a new stream sends no frame until the picture changes.
    void setHoldFrames(bool hold);
    /// Shows a new picture and sends it. A live stream renegotiates when the size changed,
    /// taking the picture's format along; a change of format alone applies to the next stream.
    void showPicture(CastPicture picture);
    /// Sends one frame whose chunk is shorter than the negotiated size.
    void sendShortFrame();
    /// Replaces the live stream with a new one; `ready` is told once the new stream has its node.
    void startStream(NodeReady ready);
    /// Ends the live stream, if any; its node goes away.
    void endStream();

private:
    static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param);
    static void onProcess(void* data);

    CastPicture currentPicture() const;
    void repaint();
    void trySend();
    void createStream();
    void destroyStream();
    void shutDown();

    Listener listener_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    spa_source* repaintTimer_ = nullptr;

    // With `loop_` locked, or on the PipeWire thread.
    pw_stream* stream_ = nullptr; // the live stream
    spa_hook streamListener_{};
    pw_stream_state streamState_ = PW_STREAM_STATE_UNCONNECTED;
    CastPicture streamPicture_; // what the live stream negotiated
    NodeReady pendingReady_;    // told once the live stream has its node
    int framesToSend_ = 0;      // repaints left of the current picture
    bool sendShort_ = false;

    // Under `mutex_`.
    mutable std::mutex mutex_;
    CastPicture picture_;
    bool holdFrames_ = false;
};

} // namespace vexa::testing
