// Which screen back end runs: by name, by $VEXA_SCREEN, else by the kind of session.
#include "ScreenSources.h"

#include "CaptureError.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace vexa {
namespace {

/// Sets environment variables for one scope ("" unsets), restoring them after.
class Environment {
public:
    explicit Environment(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ScreenBackEnds, TheSessionPicksThePortalOnWaylandEvenWithXWaylandElseX11) {
    struct Row {
        const char* name;
        const char* sessionType;
        const char* waylandDisplay;
        const char* display;
        const char* environmentChoice; ///< $VEXA_SCREEN
        ScreenChoice choice;
        const char* expected;
    };
    const Row rows[] = {
        {"X11 session", "x11", "", ":0", "", {}, "x11"},
        {"Wayland session", "wayland", "wayland-0", "", "", {}, "portal"},
        {"Wayland session with XWayland", "wayland", "wayland-0", ":0", "", {}, "portal"},
        {"Wayland display without a session type", "", "wayland-1", ":0", "", {}, "portal"},
        {"session type only", "wayland", "", "", "", {}, "portal"},
        {"an X display named on a Wayland desktop",
         "wayland",
         "wayland-0",
         ":0",
         "",
         {"", ":5", "", {}},
         "x11"},
        {"nothing at all", "tty", "", "", "", {}, "x11"},
        {"$VEXA_SCREEN over the session", "wayland", "wayland-0", ":0", "x11", {}, "x11"},
        {"--screen over $VEXA_SCREEN", "x11", "", ":0", "test-pattern", {"portal", "", "", {}}, "portal"},
    };
    for (const Row& row : rows) {
        const Environment environment({{"XDG_SESSION_TYPE", row.sessionType},
                                       {"WAYLAND_DISPLAY", row.waylandDisplay},
                                       {"DISPLAY", row.display},
                                       {"VEXA_SCREEN", row.environmentChoice}});
        EXPECT_STREQ(chooseScreenBackEnd(row.choice).name, row.expected) << row.name;
    }
    EXPECT_EQ(screenBackEndNames(), "x11, portal, test-pattern");
    EXPECT_THROW(chooseScreenBackEnd({"wayland", "", "", {}}), CaptureError);
}

} // namespace
} // namespace vexa
