#include "PortalScreenSource.h"
#include "ScreenSources.h"
#include "X11ScreenSource.h"

#include <array>
#include <cstdlib>

namespace vexa {
namespace {

constexpr int kDefaultDotsPerInch = 96;

bool variableSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

/// A Wayland session reads its screen through the desktop portal, also where XWayland sets
/// $DISPLAY: XWayland's root window holds X11 programs' windows, not the desktop. A display
/// given by name is an X display.
bool waylandSession(const ScreenChoice& choice) {
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    return choice.display.empty() && ((sessionType != nullptr && std::string(sessionType) == "wayland") ||
                                      variableSet("WAYLAND_DISPLAY"));
}

bool x11Session(const ScreenChoice& choice) {
    return !waylandSession(choice) && (!choice.display.empty() || variableSet("DISPLAY"));
}

std::unique_ptr<ScreenSource> makeX11Source(const std::string& display) {
    return std::make_unique<X11ScreenSource>(display);
}

std::unique_ptr<ScreenSource> makePortalSource(const std::string&) {
    return SharedPortalScreenCast().makeSource(); // a session of its own
}

ScreenSourceMaker makePortalSources(const ScreenChoice& choice) {
    PortalScreenCast::Options options;
    options.parentWindow = choice.parentWindow;
    options.sharingEnded = choice.sharingEnded;
    auto shared = std::make_shared<SharedPortalScreenCast>(std::move(options));
    return [shared] { return shared->makeSource(); };
}

int defaultDotsPerInch(const std::string&) { return kDefaultDotsPerInch; }

// Where the Linux screen back ends register; Windows has its own table (windows/ScreenBackEnds.cpp).
// A new back end lives in its own folder under capture/ (as x11/ and portal/ do), implements
// ScreenSource, and gets one row here. When no name is asked, the first whose suitsSession() holds
// is used, else the first row: x11 in an X11 session (or with a display given by name), the portal
// in a Wayland session. "test-pattern" is last and only ever picked by name.
const std::array kBackEnds{
    ScreenBackEnd{"x11", x11Session, makeX11Source, x11ScreenDotsPerInch},
    ScreenBackEnd{"portal", waylandSession, makePortalSource, defaultDotsPerInch, makePortalSources},
    kTestPatternBackEnd,
};

} // namespace

std::span<const ScreenBackEnd> screenBackEnds() { return kBackEnds; }

} // namespace vexa
