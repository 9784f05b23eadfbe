#include "ScreenSources.h"

#include "CaptureError.h"
#include "PortalScreenSource.h"
#include "TestPatternScreenSource.h"
#include "X11ScreenSource.h"

#include <array>
#include <cstdlib>

namespace vexa {
namespace {

constexpr int kDefaultDotsPerInch = 96;

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

/// A Wayland session reads its screen through the desktop portal, also where XWayland sets
/// $DISPLAY: XWayland's root window holds X11 programs' windows, not the desktop. A display
/// given by name is an X display.
bool waylandSession(const ScreenChoice& choice) {
    return choice.display.empty() && (environmentValue("XDG_SESSION_TYPE") == "wayland" ||
                                      !environmentValue("WAYLAND_DISPLAY").empty());
}

std::unique_ptr<ScreenSource> makePortalSource(const std::string&) {
    return SharedPortalScreenCast().makeSource(); // a session of its own
}

ScreenSourceMaker makePortalSources(const std::string&) {
    auto shared = std::make_shared<SharedPortalScreenCast>();
    return [shared] { return shared->makeSource(); };
}

bool x11Session(const ScreenChoice& choice) {
    return !choice.display.empty() || !environmentValue("DISPLAY").empty();
}

std::unique_ptr<ScreenSource> makeX11Source(const std::string& display) {
    return std::make_unique<X11ScreenSource>(display);
}

bool neverBySession(const ScreenChoice&) { return false; }

std::unique_ptr<ScreenSource> makeTestPattern(const std::string&) {
    return std::make_unique<TestPatternScreenSource>();
}

int defaultDotsPerInch(const std::string&) { return kDefaultDotsPerInch; }

// Where screen back ends register. A new platform's back end (GDI on Windows as "gdi") lives in
// its own files in capture/, implements ScreenSource, and gets one row here, inside the conditions
// of the platform it builds on. The platform's own back ends come first: when no name is asked,
// the first whose suitsSession() holds is used, else x11. "portal" comes before "x11"
// because a Wayland session often has an X display too. "test-pattern" is last and only ever
// picked by name.
const std::array kBackEnds{
    ScreenBackEnd{"portal", waylandSession, makePortalSource, defaultDotsPerInch, makePortalSources},
    ScreenBackEnd{"x11", x11Session, makeX11Source, x11ScreenDotsPerInch},
    ScreenBackEnd{"test-pattern", neverBySession, makeTestPattern, defaultDotsPerInch},
};

} // namespace

std::span<const ScreenBackEnd> screenBackEnds() { return kBackEnds; }

const ScreenBackEnd* findScreenBackEnd(std::string_view name) {
    for (const ScreenBackEnd& backEnd : kBackEnds) {
        if (name == backEnd.name) {
            return &backEnd;
        }
    }
    return nullptr;
}

std::string screenBackEndNames() {
    std::string names;
    for (const ScreenBackEnd& backEnd : kBackEnds) {
        names += names.empty() ? "" : ", ";
        names += backEnd.name;
    }
    return names;
}

const ScreenBackEnd& chooseScreenBackEnd(const ScreenChoice& choice) {
    const std::string asked = choice.backEnd.empty() ? environmentValue("VEXA_SCREEN") : choice.backEnd;
    if (!asked.empty()) {
        if (const ScreenBackEnd* backEnd = findScreenBackEnd(asked)) {
            return *backEnd;
        }
        throw CaptureError("Unknown screen '" + asked + "' (one of: " + screenBackEndNames() + ")");
    }
    for (const ScreenBackEnd& backEnd : kBackEnds) {
        if (backEnd.suitsSession(choice)) {
            return backEnd;
        }
    }
    return *findScreenBackEnd("x11");
}

std::unique_ptr<ScreenSource> makeScreenSource(const ScreenChoice& choice) {
    return chooseScreenBackEnd(choice).makeSource(choice.display);
}

} // namespace vexa
