#pragma once

#include "CastPicture.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexa::testing {

/// What the backend saw, for the tests to check.
struct CastRecord {
    int sessionsCreated = 0;
    int sessionsClosedByPortal = 0; ///< impl Session.Close calls
    int starts = 0;
    int prompts = 0; ///< Start calls that had to ask the user (no valid restore data)
    int refusals = 0;
    int framesSent = 0;
    bool streaming = false; ///< a consumer is linked to the live stream
    std::uint32_t lastTypes = 0;
    std::uint32_t lastCursorMode = 0;
    std::uint32_t lastPersistMode = 0;
    std::string lastRestoreGrant; ///< the grant inside the restore data SelectSources got, or ""
    std::string lastParentWindow; ///< the window Start's dialog would belong to
    std::vector<std::string> grantsIssued;
};

/// The desktop side of screen casting for tests: an org.freedesktop.impl.portal.ScreenCast
/// backend on the session bus (the real xdg-desktop-portal forwards to it) that asks no one but
/// answers as the test says, and publishes a PipeWire video node showing the test's pictures.
/// Frames are sent when the stream starts and whenever the picture changes, as compositors do.
class TestScreenCastBackend {
public:
    static constexpr const char* kBusName = "org.freedesktop.impl.portal.desktop.vexatest";

    /// Connects to the bus at `busAddress` and takes kBusName; PipeWire from the environment.
    explicit TestScreenCastBackend(const std::string& busAddress, CastPicture picture);
    ~TestScreenCastBackend();
    TestScreenCastBackend(const TestScreenCastBackend&) = delete;
    TestScreenCastBackend& operator=(const TestScreenCastBackend&) = delete;

    /// The user's answer when the desktop has to ask (true: share).
    void setConsent(bool allow);
    /// While set, a new stream sends no frame until the picture changes.
    void setHoldFrames(bool hold);
    /// Shows a new picture and sends it. A live stream renegotiates when the size changed,
    /// taking the picture's format along; a change of format alone applies to the next stream.
    void showPicture(CastPicture picture);
    /// Sends one frame whose chunk is shorter than the negotiated size.
    void sendShortFrame();
    /// Ends the live stream (its node goes away), leaving the session open.
    void endStream();
    /// Ends the session from the desktop's side (the Closed signal) and its stream.
    void closeSession();
    /// Forgets every permission it granted, as a user revoking them does.
    void revokeGrants();

    CastRecord record() const;
    /// Waits until `done` holds for the record; false after `timeout`.
    bool waitFor(const std::function<bool(const CastRecord&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vexa::testing
