#include "PortalScreenSource.h"

#include "CaptureError.h"
#include "PipeWireScreenStream.h"
#include "PortalSession.h"

#include <atomic>
#include <cstring>
#include <glib.h>
#include <iostream>
#include <new>
#include <optional>
#include <utility>

namespace vexa {

/// One portal session's thread: its main context, and whether it should end.
struct PortalScreenCast::Session {
    int number = 0;
    GMainContext* context = g_main_context_new();
    std::atomic<bool> stop{false};

    ~Session() { g_main_context_unref(context); }
    void requestStop() {
        stop = true;
        g_main_context_wakeup(context);
    }
};

PortalScreenCast::PortalScreenCast(Options options)
    : options_(std::move(options)), tokens_(options_.restoreTokenFile) {}

PortalScreenCast::~PortalScreenCast() {
    std::unique_lock lock(mutex_);
    if (session_) {
        session_->requestStop();
    }
    lock.unlock();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PortalScreenCast::start() {
    std::unique_lock lock(mutex_);
    // An ended cast stays ended: only the person at the screen starts sharing again.
    if (state_ == State::Idle || (state_ == State::Failed && failureReported_)) {
        openSessionLocked(lock);
    }
}

int PortalScreenCast::sessionsOpened() const {
    std::lock_guard lock(mutex_);
    return sessionsOpened_;
}

void PortalScreenCast::openSessionLocked(std::unique_lock<std::mutex>& lock) {
    state_ = State::Opening; // from here on no other caller opens one
    failure_.clear();
    failureReported_ = false;
    hasFrame_ = false;
    auto session = std::make_shared<Session>();
    session->number = ++sessionsOpened_;
    std::shared_ptr<Session> previous = std::exchange(session_, session);
    std::thread finished = std::move(thread_);
    // The previous session's thread has ended or is ending; it may need the lock to get there.
    lock.unlock();
    if (previous) {
        previous->requestStop();
    }
    if (finished.joinable()) {
        finished.join();
    }
    std::thread started([this, session] { runSession(session); });
    lock.lock();
    thread_ = std::move(started);
}

void PortalScreenCast::runSession(const std::shared_ptr<Session>& session) {
    g_main_context_push_thread_default(session->context);
    try {
        PortalSession portal(session->context, [&] { return session->stop.load(); });
        const PortalStream remote = portal.open(tokens_, options_.parentWindow, [this, &session] {
            if (options_.callbackEntered) {
                options_.callbackEntered("closed");
            }
            endSharing(*session, kDesktopStoppedSharing, true);
        });
        std::optional<PipeWireScreenStream> stream;
        stream.emplace(remote.pipeWireFd, remote.nodeId,
                       PipeWireScreenStream::Callbacks{
                           [this, &session](std::vector<std::uint8_t>& pixels, int width, int height) {
                               publish(*session, pixels, width, height);
                           },
                           [this, &session](const std::string& reason) {
                               if (reason == kStreamEndedByDesktop) {
                                   endSharing(*session, kDesktopStoppedSharing, true);
                               } else {
                                   fail(*session, reason);
                               }
                           },
                           options_.callbackEntered});
        {
            std::lock_guard lock(mutex_);
            if (session_ == session && state_ == State::Opening) {
                state_ = State::Streaming;
            }
        }
        while (!session->stop) {
            g_main_context_iteration(session->context, TRUE);
        }
        stream.reset(); // before the session closes, so its end is not reported as a failure
    } catch (const SharingRefused& refusal) {
        try {
            endSharing(*session, refusal.what(), false);
        } catch (...) {
            failSafely(*session, refusal.what(), "");
        }
    } catch (const CaptureError& failure) {
        failSafely(*session, failure.what(), "");
    } catch (const std::bad_alloc&) {
        failSafely(*session, "Screen sharing failed: out of memory", "");
    } catch (const std::exception& failure) {
        failSafely(*session, "Screen sharing failed: ", failure.what());
    } catch (...) {
        failSafely(*session, "Screen sharing failed", "");
    }
    g_main_context_pop_thread_default(session->context);
}

void PortalScreenCast::failSafely(const Session& session, const char* reason, const char* detail) noexcept {
    try {
        fail(session, std::string(reason) + detail);
    } catch (...) {
        // Not even the report could be made: captures wait for a frame and time out instead.
    }
}

void PortalScreenCast::publish(const Session& session, std::vector<std::uint8_t>& pixels, int width,
                               int height) {
    {
        std::lock_guard lock(mutex_);
        if (session_.get() != &session || state_ == State::Failed || state_ == State::Ended) {
            return;
        }
        newest_.swap(pixels);
        width_ = width;
        height_ = height;
        hasFrame_ = true;
        state_ = State::Streaming;
    }
    changed_.notify_all();
}

void PortalScreenCast::fail(const Session& session, const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (session_.get() != &session || session.stop || state_ == State::Failed || state_ == State::Ended) {
            return; // an old session, one being ended on purpose, or a second report of one failure
        }
        state_ = State::Failed;
        failure_ = reason;
        failureReported_ = false;
        hasFrame_ = false;
        session_->requestStop();
    }
    changed_.notify_all();
}

void PortalScreenCast::endSharing(const Session& session, const std::string& reason, bool stopped) {
    {
        std::lock_guard lock(mutex_);
        if (session_.get() != &session || session.stop || state_ == State::Ended) {
            return; // an old session, one being ended on purpose, or the second news of one stop
        }
        state_ = State::Ended;
        failure_ = reason + kUntilStartedAgain;
        hasFrame_ = false;
        session_->requestStop();
    }
    changed_.notify_all();
    if (stopped) {
        // Consent given once does not outlive the person's stop: the next start asks again.
        if (const std::string failure = tokens_.store(""); !failure.empty()) {
            std::cerr << "vexa: the screen-sharing permission could not be forgotten: " << failure << '\n';
        }
    }
    if (options_.sharingEnded) {
        options_.sharingEnded(reason);
    }
}

void PortalScreenCast::reportFailureLocked() {
    failureReported_ = true;
    throw CaptureError(failure_);
}

FrameView PortalScreenCast::copyNewestFrame(std::vector<std::uint8_t>& pixels) {
    std::unique_lock lock(mutex_);
    if (state_ == State::Ended) {
        throw CaptureError(failure_, CaptureError::Answer::Unavailable);
    }
    if (state_ == State::Failed && !failureReported_) {
        reportFailureLocked();
    }
    if (state_ == State::Idle || state_ == State::Failed) {
        openSessionLocked(lock);
    }
    const int session = sessionsOpened_;
    changed_.wait_for(lock, options_.frameWait, [&] {
        return hasFrame_ || (state_ == State::Failed && !failureReported_) || state_ == State::Ended ||
               sessionsOpened_ != session;
    });
    if (state_ == State::Ended) {
        throw CaptureError(failure_, CaptureError::Answer::Unavailable);
    }
    if (state_ == State::Failed && !failureReported_) {
        reportFailureLocked();
    }
    if (!hasFrame_) {
        const std::string waited = std::to_string(options_.frameWait.count()) + " ms";
        if (state_ == State::Streaming) {
            throw CaptureError("No picture from the desktop's screen cast within " + waited +
                               " (some desktops send one only when something on the screen changes: move the "
                               "pointer or change the screen, then ask again)");
        }
        throw CaptureError("Waiting for the desktop to allow sharing the screen (no answer within " + waited +
                           ")");
    }
    pixels.resize(newest_.size());
    std::memcpy(pixels.data(), newest_.data(), newest_.size());
    return FrameView{pixels.data(), width_, height_, static_cast<std::ptrdiff_t>(width_) * 4};
}

std::unique_ptr<ScreenSource> SharedPortalScreenCast::makeSource() {
    std::lock_guard lock(mutex_);
    std::shared_ptr<PortalScreenCast> cast = cast_.lock();
    if (!cast) {
        cast = std::make_shared<PortalScreenCast>(options_);
        cast->start();
        cast_ = cast;
    }
    return std::make_unique<PortalScreenSource>(std::move(cast));
}

} // namespace vexa
