// vexa under real window managers (xfwm4, openbox) on a private Xvfb and session bus: every way of
// hiding the window followed by every way of opening it, several times in a row; and the start
// balloon on an XEmbed tray without a notification server, there from the start or started after
// the program.
#include "ChildProcess.h"
#include "DesktopSession.h"
#include "FormPlatform.h"
#include "StatusNotifierItemClient.h"
#include "TestSessionServices.h"
#include "WindowManager.h"
#include "XEmbedTray.h"
#include "XvfbServer.h"

#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::DisplayClient;

constexpr int kWaitMs = 10000;
constexpr int kCycles = 3;
constexpr xcb_keysym_t kKeyM = 0x6d;
constexpr xcb_keysym_t kKeyEscape = 0xff1b;
const std::string kTitle = "ヴェクサ";

testing::XvfbServer* display = nullptr;

/// vexa with `arguments` on the test display, with a private runtime directory.
std::unique_ptr<ChildProcess> startVexa(const QTemporaryDir& runtime,
                                        const std::vector<std::string>& arguments) {
    return std::make_unique<ChildProcess>(
        VEXA_PATH, arguments,
        std::map<std::string, std::string>{{"DISPLAY", display->displayName()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"XDG_RUNTIME_DIR", runtime.path().toStdString()}});
}

struct WindowManagerCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
};

void PrintTo(const WindowManagerCase& wm, std::ostream* out) { *out << wm.name; }

enum class Hide { Close, Minimize };
enum class Open { Activate, MenuOpen };

const char* nameOf(Hide way) { return way == Hide::Close ? "close request" : "minimise"; }
const char* nameOf(Open way) { return way == Open::Activate ? "tray activation" : "menu 開く"; }

class VexaUnderWindowManager : public ::testing::TestWithParam<WindowManagerCase> {
protected:
    static void SetUpTestSuite() { services = new testing::TestSessionServices; }
    static void TearDownTestSuite() {
        delete services;
        services = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        wm = std::make_unique<testing::WindowManager>(GetParam().program, GetParam().arguments,
                                                      display->displayName());
    }

    QStringList items() { return services->watcher().registeredStatusNotifierItems(); }

    /// Starts vexa hidden ("/s") with the service on a port the system picks; returns its icon's
    /// item once the creation is over (the tooltip says the service runs).
    QString startHidden() {
        const qsizetype before = items().size();
        vexa = startVexa(runtime, {"/p:0", "/s"});
        if (!QTest::qWaitFor([&] { return items().size() > before; }, kWaitMs)) {
            ADD_FAILURE() << "no icon registered: " << vexa->readError();
            return {};
        }
        const QString registered = items().last();
        // Started on "/p:0": the tooltip names the port the system picked.
        const QString running = QStringLiteral("実行中 - %1 - ヴェクサ - ポート番号 ")
                                    .arg(QString::fromStdString(hostComputerName()));
        if (!QTest::qWaitFor(
                [&] { return testing::itemTooltipTitle(registered).value_or(QString()).startsWith(running); },
                kWaitMs)) {
            ADD_FAILURE() << "the service did not start";
            return {};
        }
        return registered;
    }

    /// What the window looks like to the window manager and the X server, for failure messages.
    std::string describe(xcb_window_t window) {
        std::ostringstream text;
        static const char* const states[] = {"absent", "Withdrawn", "Normal", "Iconic"};
        text << "window 0x" << std::hex << window << std::dec << ": viewable " << x.isViewable(window)
             << ", WM_STATE " << states[static_cast<int>(x.wmState(window))] << ", active "
             << (x.activeWindow() == window) << ", focus " << x.hasInputFocus(window);
        return text.str();
    }

    bool shownInFront(xcb_window_t window) {
        return window != XCB_NONE && x.isViewable(window) &&
               x.wmState(window) == DisplayClient::WmState::Normal && x.activeWindow() == window &&
               x.hasInputFocus(window);
    }

    /// The window comes up viewable, in the normal state, active and with the keyboard focus, and
    /// is still so after the program has answered a call made afterwards (a program that hides the
    /// window again on the window manager's account has done so by then).
    ::testing::AssertionResult comesToFront(const std::string& when) {
        xcb_window_t window = XCB_NONE;
        const bool shown = QTest::qWaitFor(
            [&] {
                window = x.findClient(kTitle);
                return shownInFront(window);
            },
            kWaitMs);
        if (!shown) {
            return ::testing::AssertionFailure()
                   << when << ": not brought to the front; " << describe(window);
        }
        (void)testing::itemTooltipTitle(item);
        if (!shownInFront(window)) {
            return ::testing::AssertionFailure() << when << ": shown, then gone again; " << describe(window);
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult leavesTheScreen(xcb_window_t window, const std::string& when) {
        const bool hidden = QTest::qWaitFor(
            [&] {
                const auto state = x.wmState(window);
                return !x.isViewable(window) && (state == DisplayClient::WmState::Absent ||
                                                 state == DisplayClient::WmState::Withdrawn);
            },
            kWaitMs);
        if (!hidden) {
            return ::testing::AssertionFailure() << when << ": not hidden to the tray; " << describe(window);
        }
        return ::testing::AssertionSuccess();
    }

    void hide(Hide way, xcb_window_t window) {
        if (way == Hide::Close) {
            x.requestClose(window);
        } else {
            x.requestIconify(window);
        }
    }

    ::testing::AssertionResult open(Open way) {
        if (way == Open::Activate) {
            return testing::callItem(item, QStringLiteral("Activate"))
                       ? ::testing::AssertionSuccess()
                       : ::testing::AssertionFailure() << "the icon did not answer Activate";
        }
        // Window managers keep override-redirect windows of their own (openbox's check window).
        const std::vector<xcb_window_t> before = x.viewableOverrideRedirect();
        if (!testing::callItem(item, QStringLiteral("ContextMenu"))) {
            return ::testing::AssertionFailure() << "the icon did not answer ContextMenu";
        }
        xcb_window_t menu = XCB_NONE;
        if (!QTest::qWaitFor(
                [&] {
                    for (const xcb_window_t popup : x.viewableOverrideRedirect()) {
                        if (std::find(before.begin(), before.end(), popup) == before.end()) {
                            menu = popup;
                        }
                    }
                    return menu != XCB_NONE;
                },
                kWaitMs)) {
            return ::testing::AssertionFailure() << "the popup menu did not open";
        }
        x.typeKey(menu, kKeyM);
        return ::testing::AssertionSuccess();
    }

    /// Another window takes the focus; a second copy of vexa brings the shown window back to the front.
    ::testing::AssertionResult secondCopyBringsItBack(const std::string& when) {
        if (other == XCB_NONE) {
            other = x.createWindow("other");
        } else {
            x.requestActivate(other);
        }
        if (!QTest::qWaitFor([&] { return x.activeWindow() == other && x.hasInputFocus(other); }, kWaitMs)) {
            return ::testing::AssertionFailure() << when << ": the other window did not take the focus";
        }
        auto second = startVexa(runtime, {});
        if (!testing::endsWithin(second->pid(), 5s) || second->wait() != 0) {
            return ::testing::AssertionFailure() << when << ": the second copy did not end cleanly";
        }
        return comesToFront(when + ", then a second copy");
    }

    /// SIGTERM, as at the end of the session: the program ends cleanly.
    ::testing::AssertionResult ends() {
        vexa->signal(SIGTERM);
        if (!testing::endsWithin(vexa->pid(), std::chrono::milliseconds(kWaitMs))) {
            return ::testing::AssertionFailure() << "SIGTERM did not end it";
        }
        const int code = vexa->wait();
        return code == 0 ? ::testing::AssertionSuccess()
                         : ::testing::AssertionFailure() << "exit code " << code;
    }

    static testing::TestSessionServices* services;
    QTemporaryDir runtime;
    DisplayClient x{display->displayName()};
    std::unique_ptr<testing::WindowManager> wm;
    std::unique_ptr<ChildProcess> vexa;
    QString item;
    xcb_window_t other = XCB_NONE;
};

testing::TestSessionServices* VexaUnderWindowManager::services = nullptr;

TEST_P(VexaUnderWindowManager, EveryWayOfHidingIsUndoneByEveryWayOfOpening) {
    // "/s", then the menu's 開く.
    item = startHidden();
    ASSERT_FALSE(item.isEmpty());
    EXPECT_FALSE(x.isViewable(x.findClient(kTitle))) << "a window was mapped at a hidden start";
    ASSERT_TRUE(open(Open::MenuOpen));
    ASSERT_TRUE(comesToFront("\"/s\" start, then menu 開く"));
    ASSERT_TRUE(secondCopyBringsItBack("after the first open"));
    ASSERT_TRUE(ends());

    // "/s", then the tray's activation; then every way of hiding with every way of opening, again
    // and again.
    item = startHidden();
    ASSERT_FALSE(item.isEmpty());
    EXPECT_FALSE(x.isViewable(x.findClient(kTitle))) << "a window was mapped at a hidden start";
    ASSERT_TRUE(open(Open::Activate));
    ASSERT_TRUE(comesToFront("\"/s\" start, then tray activation"));
    const xcb_window_t window = x.findClient(kTitle);
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        for (const Hide hideWay : {Hide::Close, Hide::Minimize}) {
            for (const Open openWay : {Open::Activate, Open::MenuOpen}) {
                const std::string when =
                    "cycle " + std::to_string(cycle) + ": " + nameOf(hideWay) + ", then " + nameOf(openWay);
                hide(hideWay, window);
                ASSERT_TRUE(leavesTheScreen(window, when));
                ASSERT_TRUE(open(openWay)) << when;
                ASSERT_TRUE(comesToFront(when));
                ASSERT_EQ(x.findClient(kTitle), window) << when << ": another window came up";
            }
        }
        ASSERT_TRUE(secondCopyBringsItBack("cycle " + std::to_string(cycle)));
    }
    ASSERT_TRUE(ends());
}

// The window's boxes belong to it: the Exit question asked from the icon's menu while the window
// is shown is its transient, centred on it, and a click on the window leaves the box above it. The
// window carries the desktop entry's class.
TEST_P(VexaUnderWindowManager, AMessageBoxStaysAboveItsWindowWhenTheWindowIsClicked) {
    item = startHidden();
    ASSERT_FALSE(item.isEmpty());
    ASSERT_TRUE(open(Open::Activate));
    ASSERT_TRUE(comesToFront("\"/s\" start, then tray activation"));
    const xcb_window_t window = x.findClient(kTitle);
    EXPECT_EQ(x.windowClass(window), std::string("vexa\0Vexa\0", 10));

    int exitEntry = -1;
    for (const testing::ExportedMenuEntry& entry : testing::exportedMenu(item)) {
        if (entry.label == QStringLiteral("終了(_X)")) {
            exitEntry = entry.id;
        }
    }
    ASSERT_TRUE(testing::clickExportedMenuEntry(item, exitEntry));
    xcb_window_t box = XCB_NONE;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            box = x.findClient("情報");
            return box != XCB_NONE && x.isViewable(box);
        },
        kWaitMs))
        << "Exit did not ask";
    EXPECT_EQ(x.transientFor(box), window) << "the box does not belong to the window";
    EXPECT_EQ(x.windowClass(box), std::string("vexa\0Vexa\0", 10));
    const DisplayClient::Rect main = x.rootGeometry(window);
    const DisplayClient::Rect question = x.rootGeometry(box);
    const auto centre = [](int from, int size) { return from + size / 2; };
    // Within the frames' borders, which the window managers draw differently.
    constexpr int kFrameSlack = 12;
    EXPECT_NEAR(centre(question.x, question.width), centre(main.x, main.width), kFrameSlack)
        << "not centred on the window";

    // A click on the window where the box does not cover it, then a window of the test's own: the
    // window manager handles its map after the click, so the click's raise is done by then.
    const auto covered = [&](int px, int py) {
        return px >= question.x && px < question.x + question.width && py >= question.y &&
               py < question.y + question.height;
    };
    int clickX = main.x + 6;
    int clickY = main.y + 6;
    if (covered(clickX, clickY)) {
        clickY = main.y + main.height - 6;
    }
    ASSERT_FALSE(covered(clickX, clickY)) << "the box covers the whole window";
    x.click(clickX, clickY);
    const xcb_window_t after = x.createWindow("after the click");
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.wmState(after) == DisplayClient::WmState::Normal; }, kWaitMs));
    const std::vector<xcb_window_t> stacking = x.stackingOrder();
    const auto place = [&](xcb_window_t client) {
        return std::find(stacking.begin(), stacking.end(), client) - stacking.begin();
    };
    ASSERT_LT(place(window), static_cast<std::ptrdiff_t>(stacking.size()));
    ASSERT_LT(place(box), static_cast<std::ptrdiff_t>(stacking.size()));
    EXPECT_GT(place(box), place(window)) << "the click raised the window over its box";

    // The box still answers: Cancel, and the program goes on.
    x.requestActivate(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.hasInputFocus(box); }, kWaitMs)) << "the box took no focus";
    x.typeKey(box, kKeyEscape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !x.isViewable(box); }, kWaitMs)) << "the box did not close";
    ASSERT_TRUE(ends());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, VexaUnderWindowManager,
                         ::testing::Values(WindowManagerCase{"xfwm4", XFWM4_PATH, {"--compositor=off"}},
                                           WindowManagerCase{"openbox", OPENBOX_PATH, {"--sm-disable"}}),
                         [](const ::testing::TestParamInfo<WindowManagerCase>& wm) {
                             return std::string(wm.param.name);
                         });

// An XEmbed tray and no notification server (the session bus of this test activates no services):
// the start balloon is the tray's own, and it may only appear next to the icon.
TEST(VexaOnAnXEmbedTray, TheStartBalloonAppearsNextToTheIconOnly) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    testing::XEmbedTray tray(display->displayName(), 600, 560);
    auto vexa = startVexa(runtime, {"/p:0", "/s"});

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tray.dispatch();
            return !tray.icons().empty() && !tray.mappedPopups().empty();
        },
        kWaitMs))
        << "docked icons " << tray.icons().size() << ", popups " << tray.mappedPopups().size() << "; "
        << vexa->readError();
    const DisplayClient::Rect icon = tray.iconRect(0);
    const int iconX = icon.x + icon.width / 2;
    const int iconY = icon.y + icon.height / 2;
    // The balloon's arrow points at the icon's centre from the balloon's edge.
    constexpr int kSlack = 4;
    for (const DisplayClient::Rect& balloon : tray.mappedPopups()) {
        EXPECT_TRUE(iconX >= balloon.x - kSlack && iconX <= balloon.x + balloon.width + kSlack &&
                    iconY >= balloon.y - kSlack && iconY <= balloon.y + balloon.height + kSlack)
            << "a balloon at " << balloon.x << "," << balloon.y << " (" << balloon.width << "x"
            << balloon.height << ") for the icon at " << icon.x << "," << icon.y;
    }
    vexa->signal(SIGTERM);
    ASSERT_TRUE(testing::endsWithin(vexa->pid(), std::chrono::milliseconds(kWaitMs)));
    EXPECT_EQ(vexa->wait(), 0);
}

// An XEmbed tray that starts after the program (a tray started late at login): the hidden start
// carries out its command line at once, shows nothing while it waits, and when the tray takes its
// selection the icon docks in it, with the start balloon that is still due, and no error or window.
TEST(VexaOnAnXEmbedTray, ATrayThatStartsAfterTheProgramGetsTheIconAndTheStartBalloon) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    DisplayClient x{display->displayName()};
    const auto shownWindows = [&x] {
        std::vector<std::string> titles;
        for (const auto& window : x.viewableWindows()) {
            if (!window.overrideRedirect) {
                titles.push_back(window.title);
            }
        }
        return titles;
    };
    auto vexa = startVexa(runtime, {"/p:0", "/s"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !testing::listeningTcpPorts(vexa->pid()).empty(); }, kWaitMs))
        << "the service did not start while the program waited for a tray; " << vexa->readError();
    EXPECT_EQ(x.selectionOwner("_NET_SYSTEM_TRAY_S0"), 0U) << "a tray ran before the test started one";
    EXPECT_TRUE(shownWindows().empty()) << "a window or message appeared while waiting for the tray";

    testing::XEmbedTray tray(display->displayName(), 600, 560);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tray.dispatch();
            return !tray.icons().empty() && !tray.mappedPopups().empty();
        },
        kWaitMs))
        << "docked icons " << tray.icons().size() << ", balloons " << tray.mappedPopups().size() << "; "
        << vexa->readError();
    EXPECT_EQ(tray.icons().size(), 1U);
    const std::vector<std::string> shown = shownWindows();
    EXPECT_TRUE(shown.empty()) << "a window or message appeared with the tray: " << shown.size();
    vexa->signal(SIGTERM);
    ASSERT_TRUE(testing::endsWithin(vexa->pid(), std::chrono::milliseconds(kWaitMs)));
    EXPECT_EQ(vexa->wait(), 0);
}

} // namespace
} // namespace vexa

int main(int argc, char** argv) { return vexa::testing::runTestsOnPrivateDisplay(argc, argv, vexa::display); }
