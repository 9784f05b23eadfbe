#pragma once

#include "RestoreTokenFile.h"
#include "ScreenSource.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexa {

/// How long a capture waits for a picture from the screen cast: the desktop may still be asking
/// the user, or send frames only when the screen changes.
inline constexpr std::chrono::milliseconds kScreenCastFrameWait{2000};

/// Why sharing ended when the desktop closed the session or removed its stream: the person at the
/// screen stopped it there (GNOME's screen-sharing indicator, say).
inline constexpr const char* kDesktopStoppedSharing = "the desktop stopped screen sharing";
/// What a capture's answer adds to the reason once the person at the screen stopped or refused
/// sharing.
inline constexpr const char* kUntilStartedAgain = "; no picture until the service is started again";

/// The screen of a Wayland desktop, through the desktop portal's ScreenCast and PipeWire: one
/// portal session and one stream kept for the service's lifetime, shared by every capturing
/// thread. PipeWire's thread keeps the newest frame; captures copy it out under a lock.
///
/// The person at the screen decides: a session the desktop closes (or whose stream it removes)
/// was stopped there, and a cancelled share dialog is a refusal. Either holds for the cast's
/// lifetime: no new session (and so no new dialog) is opened, every capture fails at once with
/// a 503 answer, and `sharingEnded` is told; a stop also forgets the kept restore token, so the
/// next cast asks again. Any other failure (the portal or PipeWire went away, no frame) is
/// reported by the next capture, and the one after that opens a new session.
class PortalScreenCast {
public:
    struct Options {
        std::chrono::milliseconds frameWait = kScreenCastFrameWait;
        std::filesystem::path restoreTokenFile = RestoreTokenFile::defaultPath();
        /// Optional: runs first in each call PipeWire or GDBus makes into the cast, with its name
        /// (PipeWire's: "process", "param", "state", "error", "removed"; the portal's: "closed").
        /// Tests make it throw, as a failed allocation there would.
        std::function<void(const char* callback)> callbackEntered;
        /// The window the desktop's share dialog belongs to, as the portal names windows
        /// ("x11:" and the X window id in hex, "wayland:" and an exported xdg-foreign handle);
        /// empty for a program without a window.
        std::string parentWindow;
        /// Optional: told once, on a thread of the cast's, when the person at the screen stopped
        /// (kDesktopStoppedSharing) or refused sharing, with that reason.
        std::function<void(const std::string& reason)> sharingEnded;
    };

    explicit PortalScreenCast(Options options);
    /// Ends the session and the stream.
    ~PortalScreenCast();
    PortalScreenCast(const PortalScreenCast&) = delete;
    PortalScreenCast& operator=(const PortalScreenCast&) = delete;

    /// Opens a session in the background unless one is open or opening, or sharing has ended.
    void start();

    /// Copies the newest frame into `pixels` (rows packed) and returns a view of it. Waits up
    /// to the frame wait for a first frame. Throws CaptureError with a text for the user (503
    /// once sharing has ended).
    FrameView copyNewestFrame(std::vector<std::uint8_t>& pixels);

    /// How many sessions were opened so far.
    int sessionsOpened() const;

private:
    enum class State { Idle, Opening, Streaming, Failed, Ended };
    struct Session;

    void openSessionLocked(std::unique_lock<std::mutex>& lock);
    void runSession(const std::shared_ptr<Session>& session);
    void publish(const Session& session, std::vector<std::uint8_t>& pixels, int width, int height);
    void fail(const Session& session, const std::string& reason);
    /// The person at the screen stopped (`stopped`) or refused sharing: the cast ends for good.
    void endSharing(const Session& session, const std::string& reason, bool stopped);
    /// fail() with `reason` and `detail` joined, throwing nothing: the session thread's last word.
    void failSafely(const Session& session, const char* reason, const char* detail) noexcept;
    [[noreturn]] void reportFailureLocked();

    Options options_;
    RestoreTokenFile tokens_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    std::string failure_;
    bool failureReported_ = false;
    std::vector<std::uint8_t> newest_;
    int width_ = 0;
    int height_ = 0;
    bool hasFrame_ = false;
    int sessionsOpened_ = 0;
    std::shared_ptr<Session> session_;
    std::thread thread_;
};

/// One capturing thread's view of the shared screen cast, with its own copy of the frame.
class PortalScreenSource final : public ScreenSource {
public:
    explicit PortalScreenSource(std::shared_ptr<PortalScreenCast> cast) : cast_(std::move(cast)) {}

    FrameView grabPrimaryMonitor() override { return cast_->copyNewestFrame(pixels_); }

private:
    std::shared_ptr<PortalScreenCast> cast_;
    std::vector<std::uint8_t> pixels_;
};

/// Makes the capturing threads' sources of one service. The threads running at the same time share
/// one PortalScreenCast: the first source opens its session, and it closes with the last one, so
/// the desktop shows the screen as shared exactly while the service runs.
class SharedPortalScreenCast {
public:
    explicit SharedPortalScreenCast(PortalScreenCast::Options options = {}) : options_(std::move(options)) {}

    std::unique_ptr<ScreenSource> makeSource();

private:
    PortalScreenCast::Options options_;
    std::mutex mutex_;
    std::weak_ptr<PortalScreenCast> cast_;
};

} // namespace vexa
