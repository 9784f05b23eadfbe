#include "SharedSegment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace vexa {

SharedSegment::SharedSegment(xcb_connection_t* connection, std::size_t sizeBytes, Deadline deadline)
    : connection_(connection) {
    id_ = shmget(IPC_PRIVATE, sizeBytes, IPC_CREAT | 0600);
    if (id_ < 0) {
        return;
    }
    void* address = shmat(id_, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id_, IPC_RMID, nullptr);
        id_ = -1;
        return;
    }
    address_ = static_cast<std::uint8_t*>(address);
    segment_ = xcb_generate_id(connection);
    const xcb_void_cookie_t attach = xcb_shm_attach_checked(connection, segment_, id_, 0);
    // Once every request is answered, the attach's error (if any) is in and checking it cannot block.
    outcome_ = awaitAllAnswers(connection, deadline);
    ReplyPtr<xcb_generic_error_t> error;
    if (outcome_ == ReplyOutcome::Answered) {
        error.reset(xcb_request_check(connection, attach));
    } else {
        xcb_discard_reply(connection, attach.sequence);
    }
    shmctl(id_, IPC_RMID, nullptr);
    if (outcome_ != ReplyOutcome::Answered || error || xcb_connection_has_error(connection)) {
        segment_ = 0;
        return;
    }
    sizeBytes_ = sizeBytes;
}

SharedSegment::~SharedSegment() {
    if (segment_ != 0 && !xcb_connection_has_error(connection_)) {
        xcb_shm_detach(connection_, segment_);
        xcb_flush(connection_);
    }
    if (address_) {
        shmdt(address_);
    }
}

} // namespace vexa
