#pragma once

#include "ScreenSource.h"

#include <memory>
#include <string>

namespace vexa {

/// The X11 back end: one connection to the display and one shared-memory segment, both kept
/// between grabs and opened again after the display went away. The primary monitor is the
/// RandR primary, else the first active monitor, else the whole screen.
class X11ScreenSource final : public ScreenSource {
public:
    /// `displayName` as for XOpenDisplay; empty means $DISPLAY. Nothing is opened yet.
    explicit X11ScreenSource(std::string displayName);
    ~X11ScreenSource() override;

    FrameView grabPrimaryMonitor() override;

    /// Whether the last grab went through MIT-SHM (false: plain GetImage).
    bool usesSharedMemory() const;

private:
    struct Connection;
    /// Throws CaptureError when the display cannot be opened or its screen cannot be read.
    std::unique_ptr<Connection> openConnection() const;
    FrameView grabFrom(Connection& state);

    std::string displayName_;
    std::unique_ptr<Connection> connection_;
};

/// The display's dots per inch for text: the Xft.dpi resource, else 96. No display: 96.
int x11ScreenDotsPerInch(const std::string& displayName);

} // namespace vexa
