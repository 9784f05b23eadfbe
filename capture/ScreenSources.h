#pragma once

#include "ScreenSource.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vexa {

/// Makes one capturing thread's screen source.
using ScreenSourceMaker = std::function<std::unique_ptr<ScreenSource>()>;

/// Which screen back end to capture from, and where.
struct ScreenChoice {
    /// A back end's name (`vexa-server --screen NAME`); empty: $VEXA_SCREEN, else the one that
    /// suits the session.
    std::string backEnd;
    /// The display to read, as the back end understands it; empty: the session's own.
    std::string display;
    /// The program's window, for back ends that may ask the user (the portal's share dialog
    /// belongs to it), as the desktop portal names windows; empty: the program has none.
    std::string parentWindow;
    /// Optional, for back ends that ask the user: told (on a thread of the back end's) when the
    /// person at the screen stopped or refused sharing it, with the reason. The service's sources
    /// then give no picture until the service is started anew.
    std::function<void(const std::string& reason)> sharingEnded;
};

/// One way of reading the screen. Every back end of the build is listed in the table of its
/// platform: linux/ScreenBackEnds.cpp or windows/ScreenBackEnds.cpp, chosen by CMake.
struct ScreenBackEnd {
    /// The name the user picks it by.
    const char* name;
    /// Whether it reads this session's screen; the first back end that does is the default.
    /// Back ends only ever picked by name answer false.
    bool (*suitsSession)(const ScreenChoice& choice);
    /// One capturing thread's source; opens nothing yet (the first grab does).
    std::unique_ptr<ScreenSource> (*makeSource)(const std::string& display);
    /// The screen's dots per inch for the stamp's text; 96 when the screen has no setting.
    int (*dotsPerInch)(const std::string& display);
    /// For back ends whose capturing threads share one connection to the screen (the portal's
    /// session and stream): makes the maker of one service's sources, which share it while they
    /// live. Null: every source is made alone by makeSource.
    ScreenSourceMaker (*makeSharedSources)(const ScreenChoice& choice) = nullptr;
};

/// Every back end of this build, the platform's own first.
std::span<const ScreenBackEnd> screenBackEnds();

/// The back end that needs no display, picked only by name ("test-pattern"); the last row of
/// every platform's table.
extern const ScreenBackEnd kTestPatternBackEnd;

/// The back end called `name`, or nothing.
const ScreenBackEnd* findScreenBackEnd(std::string_view name);

/// The names of every back end, for messages and help: "x11, portal, test-pattern".
std::string screenBackEndNames();

/// The back end `choice` asks for: by name, else by $VEXA_SCREEN, else the first that suits the
/// session, else the platform's own. Throws CaptureError for a name no back end has.
const ScreenBackEnd& chooseScreenBackEnd(const ScreenChoice& choice);

} // namespace vexa
