#include "XcbWaits.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <thread>
#include <xcb/xcbext.h>

namespace vexa {

ReplyOutcome awaitReply(xcb_connection_t* connection, unsigned int sequence, Deadline deadline,
                        ReplyPtr<void>& reply, ReplyPtr<xcb_generic_error_t>& error) {
    reply.reset();
    error.reset();
    if (xcb_flush(connection) <= 0) {
        return ReplyOutcome::Lost;
    }
    while (true) {
        void* rawReply = nullptr;
        xcb_generic_error_t* rawError = nullptr;
        // Reads whatever has arrived without blocking; 1 once the answer is complete (or the
        // connection is broken, with neither reply nor error).
        if (xcb_poll_for_reply(connection, sequence, &rawReply, &rawError) != 0) {
            reply.reset(rawReply);
            error.reset(rawError);
            if (xcb_connection_has_error(connection)) {
                return ReplyOutcome::Lost;
            }
            return ReplyOutcome::Answered;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return ReplyOutcome::TimedOut;
        }
        pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return ReplyOutcome::Lost;
        }
    }
}

ReplyOutcome awaitAllAnswers(xcb_connection_t* connection, Deadline deadline) {
    ReplyPtr<void> reply;
    ReplyPtr<xcb_generic_error_t> error;
    return awaitReply(connection, xcb_get_input_focus(connection).sequence, deadline, reply, error);
}

DisplayConnection connectToDisplay(const std::string& displayName) {
    static std::mutex connecting;
    std::lock_guard lock(connecting);
    DisplayConnection made;
    made.connection.reset(
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &made.screenNumber));
    return made;
}

/// One connection being made, shared by the thread making it and whoever waits for it.
struct DisplayConnector::Attempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    DisplayConnection result;
};

DisplayConnector::DisplayConnector(std::string displayName) : displayName_(std::move(displayName)) {}

DisplayConnector::~DisplayConnector() = default;

std::optional<DisplayConnection> DisplayConnector::connect(Deadline deadline) {
    if (!pending_) {
        auto attempt = std::make_shared<Attempt>();
        std::thread([attempt, name = displayName_] {
            DisplayConnection made = connectToDisplay(name);
            std::lock_guard lock(attempt->mutex);
            attempt->result = std::move(made);
            attempt->done = true;
            attempt->finished.notify_all();
        }).detach();
        pending_ = std::move(attempt);
    }
    std::unique_lock lock(pending_->mutex);
    if (!pending_->finished.wait_until(lock, deadline, [&] { return pending_->done; })) {
        return std::nullopt;
    }
    DisplayConnection made = std::move(pending_->result);
    lock.unlock();
    pending_.reset();
    return made;
}

} // namespace vexa
