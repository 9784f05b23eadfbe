#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

/// The reason a stream ends with when the desktop removed its node while PipeWire still runs.
inline constexpr const char* kStreamEndedByDesktop = "The desktop ended the screen cast stream";

/// Reads one PipeWire video stream (a screen cast) on a remote the desktop portal opened, on
/// PipeWire's own thread. Every frame is checked against the negotiated format and converted to
/// B, G, R, X; frames that cannot be read whole are dropped. No exception reaches PipeWire: a
/// failure in one of its calls (memory for a picture, say) ends the stream with a reason.
class PipeWireScreenStream {
public:
    struct Callbacks {
        /// A new frame: `width` x `height` BGRX pixels, rows packed. The receiver may swap the
        /// vector's contents with its own (the stream reuses whatever it gets back).
        std::function<void(std::vector<std::uint8_t>& pixels, int width, int height)> frame;
        /// The stream ended or failed; called once, with a text for the user.
        std::function<void(const std::string& reason)> ended;
        /// Optional: runs first in each of PipeWire's calls into the stream, with the call's name
        /// ("process", "param", "state", "error", "removed"). Whatever it throws is handled as a
        /// failure there would be (tests make it throw std::bad_alloc).
        std::function<void(const char* callback)> entered;
    };

    /// Connects over `pipeWireFd` (taken over) to the stream of node `nodeId`. Throws CaptureError.
    PipeWireScreenStream(int pipeWireFd, std::uint32_t nodeId, Callbacks callbacks);
    /// Disconnects; no callback runs once this returns.
    ~PipeWireScreenStream();
    PipeWireScreenStream(const PipeWireScreenStream&) = delete;
    PipeWireScreenStream& operator=(const PipeWireScreenStream&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vexa
