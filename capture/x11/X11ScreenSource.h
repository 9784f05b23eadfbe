#pragma once

#include "ScreenSource.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vexa {

class DisplayConnector;

/// How long one grab waits for the X server, connecting included (the portal's bound too).
inline constexpr std::chrono::milliseconds kDisplayAnswerLimit{2000};

/// The X11 back end: one connection to the display and one shared-memory segment, both kept
/// between grabs and opened again after the display went away or stopped answering. The screen's
/// layout is read afresh for every grab, so a new size or a new primary monitor is in the next
/// picture. The primary monitor is the RandR primary, else the first active monitor, else the
/// whole screen.
class X11ScreenSource final : public ScreenSource {
public:
    /// `displayName` as for XOpenDisplay; empty means $DISPLAY. Nothing is opened yet.
    explicit X11ScreenSource(std::string displayName);
    ~X11ScreenSource() override;

    /// Throws CaptureError when the display cannot be opened, its screen cannot be read even
    /// after the layout was read again, or it has not answered within kDisplayAnswerLimit (the
    /// connection is then dropped and the next grab makes a new one).
    FrameView grabPrimaryMonitor() override;

    /// Whether the last grab went through MIT-SHM (false: plain GetImage).
    bool usesSharedMemory() const;

    /// A part of the root window, in pixels.
    struct Rectangle {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

private:
    struct Connection;
    using Deadline = std::chrono::steady_clock::time_point;
    /// Throws CaptureError when the display cannot be opened or its screen cannot be read.
    std::unique_ptr<Connection> openConnection(Deadline deadline);
    FrameView grabFollowingTheScreen(Connection& state, Deadline deadline);
    Rectangle primaryMonitor(Connection& state, Deadline deadline) const;
    FrameView grabRectangle(Connection& state, const Rectangle& monitor, bool sharedMemory,
                            Deadline deadline);
    /// The picture through the connection's segment; null when the server refuses shared memory.
    const std::uint8_t* grabIntoSegment(Connection& state, const Rectangle& monitor, std::size_t imageBytes,
                                        Deadline deadline);

    std::string displayName_;
    std::unique_ptr<DisplayConnector> connector_;
    std::unique_ptr<Connection> connection_;
};

/// The display's dots per inch for text: the Xft.dpi resource, else 96. No display, or one that
/// does not answer within kDisplayAnswerLimit: 96.
int x11ScreenDotsPerInch(const std::string& displayName);

} // namespace vexa
