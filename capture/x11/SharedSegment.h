#pragma once

#include "XcbWaits.h"

#include <cstddef>
#include <cstdint>
#include <xcb/shm.h>

namespace vexa {

/// A System V shared-memory segment attached to this process and to the X server.
/// Created private (0600) and marked for removal as soon as both sides hold it, so it
/// never outlives the process.
class SharedSegment {
public:
    /// Attaches a new segment of `sizeBytes`, waiting for the server no later than `deadline`.
    SharedSegment(xcb_connection_t* connection, std::size_t sizeBytes, Deadline deadline);
    ~SharedSegment();
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    /// Whether both sides hold the segment. When not, `outcome()` says whether the server
    /// refused it (Answered), broke the connection (Lost) or did not answer (TimedOut).
    bool attached() const { return sizeBytes_ != 0; }
    ReplyOutcome outcome() const { return outcome_; }
    std::size_t sizeBytes() const { return sizeBytes_; }
    xcb_shm_seg_t segment() const { return segment_; }
    std::uint8_t* address() const { return address_; }

private:
    xcb_connection_t* connection_;
    int id_ = -1;
    std::uint8_t* address_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
    std::size_t sizeBytes_ = 0;
    ReplyOutcome outcome_ = ReplyOutcome::Answered;
};

} // namespace vexa
