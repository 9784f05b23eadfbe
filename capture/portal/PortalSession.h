#pragma once

#include "CaptureError.h"
#include "RestoreTokenFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _GMainContext GMainContext;

namespace vexa {

/// The person at the screen refused to share it: the share dialog was cancelled.
class SharingRefused : public CaptureError {
public:
    using CaptureError::CaptureError;
};

/// What a started screen cast hands over: a PipeWire remote and the node to read from it.
struct PortalStream {
    int pipeWireFd = -1; ///< owned by the receiver
    std::uint32_t nodeId = 0;
};

/// One session of the desktop's screen-cast portal (org.freedesktop.portal.ScreenCast) on its
/// own connection to the session bus. Every portal call of the program goes through here. Used
/// by one thread, which iterates `context` (pushed as its thread-default context) while it waits.
class PortalSession {
public:
    /// Connects to the session bus. `stopRequested` is asked after every wake-up of `context`
    /// while a call waits for the desktop's answer. Throws CaptureError.
    PortalSession(GMainContext* context, std::function<bool()> stopRequested);
    /// Closes the session and the connection.
    ~PortalSession();
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    /// CreateSession, SelectSources (one monitor, cursor hidden where the desktop can, persisting
    /// permission with the token from `tokens`), Start (where the desktop may ask the user, in a
    /// dialog over `parentWindow` when not empty), and OpenPipeWireRemote. Stores the new restore
    /// token in `tokens`. `closed` runs on `context` when the desktop closes the session later.
    /// Throws CaptureError with a text for the user, SharingRefused when the user refused.
    PortalStream open(const RestoreTokenFile& tokens, const std::string& parentWindow,
                      std::function<void()> closed);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vexa
