// The main window's logic without a toolkit: TfrmVexaForm on a recording view, with the real
// capture service on loopback.
#include "BusyPort.h"
#include "LogicWindow.h"
#include "TFileVerInfo.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vexa {
namespace {

using testing::Area;
using testing::BusyPort;
using testing::kComputer;
using testing::kRunning;
using testing::kStarted;
using testing::kStopped;
using testing::RecordingFormView;
using testing::runningOnPickedPort;
using testing::Shown;
using testing::shown;
using testing::startedOnPickedPort;
using testing::Window;

TEST(WindowLogic, CreationFillsTheWindowAndPutsTheStoppedIconInTheArea) {
    Window w;
    EXPECT_EQ(w.view.serverName, kComputer);
    EXPECT_EQ(w.form->ComputerName(), kComputer);
    EXPECT_EQ(w.view.captions[0], "vexa-pc - 停止(&P)");
    EXPECT_EQ(w.view.captions[1], "vexa-pc - 開始(&S)");
    EXPECT_EQ(w.view.captions[2], "終了(&X)");
    EXPECT_EQ(w.form->ServerSoftware(), "Vexa/" VEXA_VERSION);
    TFileVerInfo version;
    version.SetFileName(kOwnExecutablePath);
    EXPECT_EQ(w.view.infoText, "Vexa Version " VEXA_VERSION "\n\n" + version.GetLegalCopyright());
    EXPECT_EQ(shown(w), kStopped);
    EXPECT_TRUE(w.view.trayVisible);
    EXPECT_EQ(w.view.port, 80);
    EXPECT_FALSE(w.view.minimized);
    EXPECT_FALSE(w.form->Visible());
    EXPECT_FALSE(w.view.focused) << "the focus moved before the window was shown";
    EXPECT_TRUE(w.view.balloons.empty());
    EXPECT_TRUE(w.view.errorReports.empty());

    Window unversioned({}, "/nonexistent/vexa");
    EXPECT_EQ(unversioned.form->ServerSoftware(), "/");
    EXPECT_EQ(unversioned.view.infoText, " Version \n\n");
}

TEST(WindowLogic, ThePreferredFaceIsTakenOnlyWhenInstalled) {
    struct Row {
        std::vector<std::string> installed;
        std::string family;
    };
    const Row rows[] = {
        {{}, "ＭＳ Ｐゴシック"},
        {{"DejaVu Sans", "IPAPGothic"}, "ＭＳ Ｐゴシック"},
        {{"メイリオ"}, "メイリオ"},
        {{"DejaVu Sans", "meiryo"}, "メイリオ"},
        {{"Meiryo UI"}, "ＭＳ Ｐゴシック"},
    };
    for (const Row& row : rows) {
        RecordingFormView view;
        view.fonts = row.installed;
        FormServices services;
        services.computerName = [] { return kComputer; };
        TfrmVexaForm form(view, std::move(services));
        form.Create();
        EXPECT_EQ(view.fontFamily, row.family) << ::testing::PrintToString(row.installed);
    }
}

TEST(WindowLogic, StartAndStopFollowTheStateTableInBothStates) {
    for (const bool windowShown : {false, true}) {
        Window w({"/p:0"});
        if (windowShown) {
            w.form->ShowAtStartUp();
        }
        const std::string name = windowShown ? "shown" : "never shown";
        ASSERT_EQ(shown(w), kStopped) << name;
        struct Step {
            FormAction action;
            const Shown& expected;
            FormButton focus;
        };
        const Step steps[] = {{FormAction::actStart, kRunning, FormButton::cmdStop},
                              {FormAction::actStart, kRunning, FormButton::cmdStop},
                              {FormAction::actStop, kStopped, FormButton::cmdStart},
                              {FormAction::actStop, kStopped, FormButton::cmdStart},
                              {FormAction::actStart, kRunning, FormButton::cmdStop}};
        std::int64_t firstPort = 0;
        bool onPickedPort = false; ///< running since the first start, the one on port 0
        for (const Step& step : steps) {
            w.view.focused.reset();
            const std::size_t balloons = w.view.balloons.size();
            const int hides = w.view.balloonHides;
            const bool enabled = w.form->ActionEnabled(step.action);
            w.form->ExecuteReported(step.action);
            onPickedPort = enabled ? step.action == FormAction::actStart && firstPort == 0 : onPickedPort;
            EXPECT_EQ(shown(w), onPickedPort ? runningOnPickedPort(w.view.port) : step.expected) << name;
            if (!enabled) {
                // A disabled action does nothing at all.
                EXPECT_EQ(w.view.balloons.size(), balloons) << name;
                EXPECT_EQ(w.view.balloonHides, hides) << name;
                EXPECT_FALSE(w.view.focused) << name;
                continue;
            }
            EXPECT_EQ(w.view.focused, windowShown ? std::optional(step.focus) : std::nullopt) << name;
            if (step.action == FormAction::actStart) {
                ASSERT_EQ(w.view.balloons.size(), balloons + 1) << name;
                const auto& balloon = w.view.balloons.back();
                EXPECT_EQ(balloon.kind, TBalloonInfoIconFlag::biifInfo);
                EXPECT_EQ(balloon.title, "ヴェクサ");
                // Port 0 let the system pick; the field, the balloon and the tooltip show the real
                // port, and the next start takes that one again, as a port of the user's.
                EXPECT_EQ(balloon.text, firstPort == 0 ? startedOnPickedPort(w.view.port) : kStarted) << name;
                EXPECT_EQ(balloon.seconds, 10);
                EXPECT_NE(w.view.port, 0) << name;
                EXPECT_EQ(w.view.port, w.form->Server()->boundPort()) << name;
                if (firstPort != 0) {
                    EXPECT_EQ(w.view.port, firstPort) << name;
                }
                firstPort = w.view.port;
            } else {
                EXPECT_EQ(w.view.balloonHides, hides + 1) << name;
                EXPECT_EQ(w.form->Server(), nullptr) << name;
            }
        }
        EXPECT_TRUE(w.view.messages.empty()) << name;
        EXPECT_TRUE(w.view.errorReports.empty()) << name;
    }
}

TEST(WindowLogic, TheFocusMovesOnlyToAButtonThatCanTakeIt) {
    Window w({"/p:0"});
    w.form->ShowAtStartUp();
    w.view.focusable = {false, false};
    w.view.focused.reset();
    w.form->Execute(FormAction::actStart);
    ASSERT_TRUE(w.running());
    w.form->Execute(FormAction::actStop);
    EXPECT_FALSE(w.view.focused);
}

TEST(WindowLogic, TheCommandLineSetsThePortThenStarts) {
    BusyPort busy;
    const std::string taken = std::to_string(busy.port());
    struct Row {
        std::vector<std::string> arguments;
        std::optional<std::int64_t> port; ///< nothing: the real port of a start on port 0
        bool running;
        bool minimized;
        std::string errorReport;
        int infoBalloons;
        int warningBalloons;
    };
    const Row rows[] = {
        {{}, 80, false, false, {}, 0, 0},
        {{"/p:8080"}, 8080, false, false, {}, 0, 0},
        {{"/P:0", "/S"}, std::nullopt, true, true, {}, 1, 0},
        {{"/s", "/p:0"}, std::nullopt, true, true, {}, 1, 0},
        {{"/p:0", "/s", "/s"}, std::nullopt, true, true, {}, 1, 0},
        {{"/p:81", "/p:82"}, 82, false, false, {}, 0, 0},
        {{"/p:$1F90"}, 8080, false, false, {}, 0, 0},
        {{"/p:0x1f90"}, 8080, false, false, {}, 0, 0},
        {{"/p:x1F90"}, 8080, false, false, {}, 0, 0},
        {{"/p:80:90"}, 80, false, false, {}, 0, 0},
        {{"/p:-1"}, -1, false, false, {}, 0, 0},
        {{"/p:99999"}, 99999, false, false, {}, 0, 0},
        {{"/p:"}, 80, false, false, "'' は整数ではありません.", 0, 0},
        {{"/p::80"}, 80, false, false, "'' は整数ではありません.", 0, 0},
        {{"/p:4294967296"}, 80, false, false, "'4294967296' は整数ではありません.", 0, 0},
        {{"/p:abc", "/s"}, 80, false, false, "'abc' は整数ではありません.", 0, 0},
        {{"/p:81", "/p:abc", "/s"}, 81, false, false, "'abc' は整数ではありません.", 0, 0},
        {{"-s", "/sx", "-p:8080", "s"}, 80, false, false, {}, 0, 0},
        {{"/p:" + taken, "/s", "/s"}, busy.port(), false, true, {}, 0, 2},
        {{"/p:70000", "/s"}, 70000, false, true, {}, 0, 1},
        {{"/p:65536", "/s"}, 65536, false, true, {}, 0, 1},
        {{"/p:-1", "/s"}, -1, false, true, {}, 0, 1},
    };
    const auto outOfRange = [](std::int64_t port) {
        return "開始できません。\nポート番号 " + std::to_string(port) + " は 0～65535 の範囲外です。";
    };
    for (const Row& row : rows) {
        const std::string name = ::testing::PrintToString(row.arguments);
        Window w(row.arguments);
        EXPECT_EQ(w.running(), row.running) << name;
        EXPECT_EQ(shown(w) == (row.port ? kRunning : runningOnPickedPort(w.view.port)), row.running) << name;
        if (row.port) {
            EXPECT_EQ(w.view.port, *row.port) << name;
        } else {
            ASSERT_NE(w.form->Server(), nullptr) << name;
            EXPECT_NE(w.view.port, 0) << name;
            EXPECT_EQ(w.view.port, w.form->Server()->boundPort()) << name;
        }
        EXPECT_EQ(w.view.minimized, row.minimized) << name;
        EXPECT_EQ(w.view.errorReports,
                  row.errorReport.empty() ? std::vector<std::string>{} : std::vector{row.errorReport})
            << name;
        EXPECT_TRUE(w.view.messages.empty()) << name << ": a dialog came before the window was shown";
        int info = 0;
        int warnings = 0;
        for (const auto& balloon : w.view.balloons) {
            EXPECT_EQ(balloon.title, "ヴェクサ") << name;
            if (balloon.kind == TBalloonInfoIconFlag::biifInfo) {
                ++info;
                EXPECT_EQ(balloon.text, row.port ? kStarted : startedOnPickedPort(w.view.port)) << name;
            } else if (balloon.kind == TBalloonInfoIconFlag::biifWarning) {
                ++warnings;
                EXPECT_TRUE(balloon.text.starts_with("開始できません。\n")) << name << ": " << balloon.text;
                EXPECT_GT(balloon.text.size(), std::string("開始できません。\n").size()) << name;
                if (w.view.port < 0 || w.view.port > 65535) {
                    EXPECT_EQ(balloon.text, outOfRange(w.view.port)) << name;
                }
            }
        }
        EXPECT_EQ(info, row.infoBalloons) << name;
        EXPECT_EQ(warnings, row.warningBalloons) << name;

        // The message loop shows the window unless "/s" minimised it; with the icon in the area
        // a minimised start stays hidden.
        w.form->ShowAtStartUp();
        EXPECT_EQ(w.view.shown, !row.minimized) << name;
        EXPECT_EQ(w.form->Visible(), !row.minimized) << name;
    }
}

TEST(WindowLogic, WithoutTheIconTheCommandLineIsLeftAndAMinimisedStartStaysReachable) {
    Window w({"/p:0", "/s"}, kOwnExecutablePath, true);
    ASSERT_EQ(w.view.errorReports.size(), 1u);
    EXPECT_EQ(w.view.errorReports[0], std::string(notify_icon_messages::kCannotRegister) + ".");
    EXPECT_FALSE(w.running());
    EXPECT_EQ(w.view.port, 80) << "the command line ran after the icon failed";

    // A minimised start without the icon in the area shows the window minimised.
    w.view.minimized = true;
    w.form->ShowAtStartUp();
    EXPECT_TRUE(w.view.shown);
    EXPECT_TRUE(w.view.minimized);
}

TEST(WindowLogic, APanelThatComesWithinTheWaitGetsTheIconAndTheCommandLineRunsAtOnce) {
    using namespace std::chrono_literals;
    Window w({"/p:0", "/s"}, kOwnExecutablePath, false, Area::NotYet);
    // Carried out at once: the service on a port the system picked, the start's balloon asked of the
    // icon (which shows it if the area comes in its time), the window minimised.
    EXPECT_TRUE(w.view.errorReports.empty());
    EXPECT_TRUE(w.running());
    EXPECT_NE(w.view.port, 0);
    EXPECT_EQ(shown(w), runningOnPickedPort(w.view.port));
    ASSERT_EQ(w.view.balloons.size(), 1u);
    EXPECT_EQ(w.view.balloons[0].text, startedOnPickedPort(w.view.port));
    EXPECT_TRUE(w.form->WaitingForTrayArea());
    EXPECT_EQ(w.armedDelay(), kTrayAreaWait);

    // A hidden start shows nothing while the icon waits: no window, not even minimised.
    w.form->ShowAtStartUp();
    EXPECT_FALSE(w.view.shown);
    EXPECT_TRUE(w.form->IsApplicationMinimized());

    // A timer that fires early does not end the wait; it is armed again for the rest.
    ASSERT_TRUE(w.fire(29500ms));
    EXPECT_TRUE(w.view.errorReports.empty());
    EXPECT_EQ(w.armedDelay(), 500ms);

    // The area comes: the wait is over, and nothing more happens, then or later.
    w.view.placeTray();
    EXPECT_FALSE(w.form->WaitingForTrayArea());
    EXPECT_FALSE(w.armedDelay()) << "the wait's timer still runs";
    EXPECT_FALSE(w.view.shown);
    EXPECT_TRUE(w.view.errorReports.empty());
    EXPECT_TRUE(w.running());

    // From now on a close or minimise hides the window to the icon, as with the area there from the start.
    w.form->ExecuteReported(FormAction::actOpen);
    ASSERT_TRUE(w.view.shown);
    EXPECT_FALSE(w.form->CloseRequested());
    EXPECT_FALSE(w.view.shown);
}

TEST(WindowLogic, AWaitThatEndsWithoutAPanelIsHandledAsARefusedIcon) {
    using namespace std::chrono_literals;
    const std::string report = std::string(notify_icon_messages::kCannotRegister) + ".";
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        bool running;
        bool shownBefore;    ///< the window is on the screen during the wait
        bool minimizedAfter; ///< after the wait, the window is minimised on the screen
    };
    const Row rows[] = {
        // Shown in its normal state instead of hidden: the only way to reach the program now.
        {"hidden start", {"/p:0", "/s"}, true, false, false},
        // A window minimised during the wait stays minimised on the screen, reachable.
        {"shown start, minimised", {}, false, true, true},
    };
    for (const Row& row : rows) {
        Window w(row.arguments, kOwnExecutablePath, false, Area::NotYet);
        w.form->ShowAtStartUp();
        ASSERT_EQ(w.view.shown, row.shownBefore) << row.name;
        if (row.shownBefore) {
            // Without the icon in the area, a close only minimises.
            EXPECT_FALSE(w.form->CloseRequested()) << row.name;
            EXPECT_TRUE(w.view.shown) << row.name;
            EXPECT_TRUE(w.view.minimized) << row.name;
        }
        ASSERT_TRUE(w.fire(kTrayAreaWait)) << row.name;
        EXPECT_EQ(w.view.errorReports, std::vector<std::string>{report}) << row.name;
        EXPECT_TRUE(w.view.shown) << row.name;
        EXPECT_TRUE(w.form->Visible()) << row.name;
        EXPECT_EQ(w.view.minimized, row.minimizedAfter) << row.name;
        EXPECT_EQ(w.running(), row.running) << row.name << ": the wait's end stops nothing";
        EXPECT_FALSE(w.armedDelay()) << row.name;

        // An area that comes after all takes the icon; nothing is reported again.
        w.view.placeTray();
        EXPECT_EQ(w.view.errorReports.size(), 1u) << row.name;
        EXPECT_TRUE(w.view.trayInArea()) << row.name;
    }

    // A wait of no length is an icon refused at creation: the command line is left.
    Window now({"/p:0", "/s"}, kOwnExecutablePath, false, Area::NotYet, 0ms);
    EXPECT_EQ(now.view.errorReports, std::vector<std::string>{report});
    EXPECT_FALSE(now.running());
    EXPECT_FALSE(now.armedDelay());
}

TEST(WindowLogic, AFailedStartIsADialogOnceTheWindowWasShownAndABalloonBefore) {
    BusyPort busy;
    enum class Where { NeverShown, Shown, HiddenAfterShown };
    for (const Where where : {Where::NeverShown, Where::Shown, Where::HiddenAfterShown}) {
        Window w({"/p:" + std::to_string(busy.port())});
        if (where != Where::NeverShown) {
            w.form->ShowAtStartUp();
        }
        if (where == Where::HiddenAfterShown) {
            w.view.closeWindow();
            ASSERT_FALSE(w.view.shown);
        }
        w.form->ExecuteReported(FormAction::actStart);
        EXPECT_EQ(shown(w), kStopped);
        std::string report;
        if (where == Where::NeverShown) {
            EXPECT_TRUE(w.view.messages.empty());
            ASSERT_EQ(w.view.balloons.size(), 1u);
            EXPECT_EQ(w.view.balloons[0].kind, TBalloonInfoIconFlag::biifWarning);
            EXPECT_EQ(w.view.balloons[0].title, "ヴェクサ");
            EXPECT_EQ(w.view.balloons[0].seconds, 10);
            report = w.view.balloons[0].text;
        } else {
            ASSERT_EQ(w.view.messages.size(), 1u);
            EXPECT_EQ(w.view.messages[0].type, DialogType::Warning);
            EXPECT_EQ(w.view.messages[0].buttons, kButtonOk);
            EXPECT_TRUE(w.view.balloons.empty());
            report = w.view.messages[0].text;
        }
        EXPECT_TRUE(report.starts_with("開始できません。\n")) << report;
        EXPECT_NE(report.find("in use"), std::string::npos) << report;
        EXPECT_TRUE(w.view.errorReports.empty());
    }
}

TEST(WindowLogic, EveryCloseRequestMinimisesTheApplicationAndRefuses) {
    struct Row {
        bool trayInArea;
        bool minimizedBefore;
        bool shownAfter;
        bool minimizedAfter;
    };
    const Row rows[] = {
        {true, false, false, false}, // hidden to the icon straight away, not minimised on the way
        {false, false, true, true},  // minimised, still on the screen
        {true, true, true, true},    // a minimised window stays as it is
    };
    for (const Row& row : rows) {
        const std::string name = std::string(row.trayInArea ? "icon" : "no icon") +
                                 (row.minimizedBefore ? ", minimised before" : "");
        Window w({}, kOwnExecutablePath, !row.trayInArea);
        w.form->ShowAtStartUp();
        ASSERT_TRUE(w.view.shown);
        w.view.minimized = row.minimizedBefore;
        EXPECT_FALSE(w.form->CloseRequested()) << name;
        EXPECT_TRUE(w.form->IsApplicationMinimized()) << name;
        EXPECT_EQ(w.view.minimized, row.minimizedAfter) << name;
        EXPECT_EQ(w.view.shown, row.shownAfter) << name;
        EXPECT_TRUE(w.form->Visible()) << name;
        EXPECT_EQ(w.view.terminations, 0) << name;

        // Open brings it back in its normal state.
        w.form->ExecuteReported(FormAction::actOpen);
        EXPECT_TRUE(w.view.shown) << name;
        EXPECT_FALSE(w.view.minimized) << name;
        EXPECT_FALSE(w.form->IsApplicationMinimized()) << name;
        EXPECT_EQ(w.view.foregroundRequests, 1) << name;
    }
}

TEST(WindowLogic, OnlyTheDesktopsOwnMinimiseRunsTheMinimiseHandling) {
    // The desktop minimises the shown window: it goes to the icon; Open brings it back.
    {
        Window w;
        w.form->ShowAtStartUp();
        w.view.setWindowMinimized();
        EXPECT_FALSE(w.view.shown);
        EXPECT_TRUE(w.form->IsApplicationMinimized());
        w.form->ExecuteReported(FormAction::actOpen);
        EXPECT_TRUE(w.view.shown);
        EXPECT_FALSE(w.view.minimized);
    }
    // Without the icon a close minimises the window on the screen; the desktop reports that
    // minimise back once the icon has arrived in the area, and the report changes nothing: the
    // program caused it. After the desktop restores the window, its minimise hides to the icon.
    Window w({}, kOwnExecutablePath, true);
    w.form->ShowAtStartUp();
    EXPECT_FALSE(w.form->CloseRequested());
    ASSERT_TRUE(w.view.shown && w.view.minimized);
    w.view.trayRefused = false;
    w.view.trayVisible = true;
    w.form->ApplicationMinimized();
    EXPECT_TRUE(w.view.shown) << "the report of the program's own minimise hid the window";
    w.view.minimized = false;
    w.form->ApplicationRestored();
    EXPECT_FALSE(w.form->IsApplicationMinimized());
    w.view.setWindowMinimized();
    EXPECT_FALSE(w.view.shown);
    EXPECT_TRUE(w.form->IsApplicationMinimized());
}

TEST(WindowLogic, ExitAsksFirstThenStopsClosesAndEndsTheLoop) {
    struct Row {
        DialogResult answer;
        bool running;
    };
    for (const Row row : {Row{DialogResult::Cancel, true}, Row{DialogResult::Cancel, false},
                          Row{DialogResult::Ok, true}, Row{DialogResult::Ok, false}}) {
        const std::string name = std::string(row.answer == DialogResult::Ok ? "OK" : "Cancel") +
                                 (row.running ? " while running" : " while stopped");
        Window w({"/p:0"});
        w.form->ShowAtStartUp();
        if (row.running) {
            w.form->ExecuteReported(FormAction::actStart);
            ASSERT_TRUE(w.running()) << name;
        }
        w.view.answers.push_back(row.answer);
        w.form->ExecuteReported(FormAction::actExit);

        ASSERT_EQ(w.view.messages.size(), 1u) << name;
        EXPECT_EQ(w.view.messages[0].text, "終了します。");
        EXPECT_EQ(w.view.messages[0].type, DialogType::Information);
        EXPECT_EQ(w.view.messages[0].buttons, kButtonOk | kButtonCancel);
        if (row.answer == DialogResult::Cancel) {
            EXPECT_EQ(w.view.terminations, 0) << name;
            EXPECT_EQ(w.view.closeRequests, 0) << name;
            EXPECT_EQ(w.running(), row.running) << name;
            EXPECT_TRUE(w.view.shown) << name;
            continue;
        }
        EXPECT_EQ(shown(w), kStopped) << name;
        EXPECT_EQ(w.view.closeRequests, 1) << name;
        EXPECT_EQ(w.view.terminations, 1) << name;
        EXPECT_FALSE(w.view.shown) << name << ": the close request did not hide the window";
        EXPECT_TRUE(w.view.errorReports.empty()) << name;
    }
}

TEST(WindowLogic, ASecondCopyRaisesOnlyAShownWindowAndTheSessionEndStopsWithoutAsking) {
    Window w({"/p:0", "/s"});
    ASSERT_TRUE(w.running());
    w.form->ForegroundRequest();
    EXPECT_EQ(w.view.foregroundRequests, 0) << "never shown";
    w.form->ExecuteReported(FormAction::actOpen);
    EXPECT_EQ(w.view.foregroundRequests, 1);
    w.form->ForegroundRequest("launcher-token");
    EXPECT_EQ(w.view.foregroundRequests, 2) << "shown";
    EXPECT_EQ(w.view.foregroundTokens, (std::vector<std::string>{"", "launcher-token"}))
        << "the second copy's token goes with its request only";

    w.form->EndSession();
    EXPECT_EQ(w.form->Server(), nullptr);
    EXPECT_EQ(w.view.terminations, 1);
    EXPECT_TRUE(w.view.messages.empty());
    EXPECT_TRUE(w.view.errorReports.empty());
}

TEST(WindowLogic, FormatSFillsEachPlaceholderInTurn) {
    struct Row {
        const char* format;
        std::vector<std::string> arguments;
        const char* result;
    };
    const Row rows[] = {
        {"%S - 停止(&P)", {"pc"}, "pc - 停止(&P)"},
        {"実行中 - %S - %S", {"pc", "ヴェクサ"}, "実行中 - pc - ヴェクサ"},
        {"%S - %S", {"%S", "x"}, "%S - x"},
        {"%S", {}, "%S"},
        {"none", {"pc"}, "none"},
        {"%S %S", {"a"}, "a %S"},
    };
    for (const Row& row : rows) {
        std::string result = row.format;
        switch (row.arguments.size()) {
        case 0:
            result = formatS(row.format, {});
            break;
        case 1:
            result = formatS(row.format, {row.arguments[0]});
            break;
        default:
            result = formatS(row.format, {row.arguments[0], row.arguments[1]});
            break;
        }
        EXPECT_EQ(result, row.result) << row.format;
    }
}

} // namespace
} // namespace vexa

namespace vexa {
namespace {

// A failure the icon caught where the event loop called in (a new notification area that refused
// it, an event of its own) is the refused icon's report, and a hidden window comes back.
TEST(WindowLogic, AFailureTheIconCaughtIsReportedAndTheWindowStaysReachable) {
    const std::string message = notify_icon_messages::kCannotRegister;
    Window w({"/p:0", "/s"}, kOwnExecutablePath, false, Area::There);
    w.form->ShowAtStartUp();
    ASSERT_FALSE(w.view.shown) << "hidden to the icon";
    w.form->TrayFailed(message);
    EXPECT_EQ(w.view.errorReports, std::vector<std::string>{message + "."});
    EXPECT_TRUE(w.view.shown);
    EXPECT_FALSE(w.view.minimized);
    EXPECT_TRUE(w.running()) << "the service runs on";

    // On a shown window only the report.
    w.form->TrayFailed("click");
    EXPECT_EQ(w.view.errorReports.back(), "click.");
    EXPECT_TRUE(w.view.shown);
}

// The handlers' entry points catch everything, whatever is thrown and even when the report
// itself fails: nothing reaches the event loop that called them.
TEST(WindowLogic, AnyFailureOfAnEntryPointIsReportedAndAFailingReportStopsThere) {
    Window w({"/p:0"});
    w.form->ShowAtStartUp();
    ASSERT_TRUE(w.view.shown);
    w.view.foregroundThrowsNonStandard = true;
    w.form->ForegroundRequest("token");
    EXPECT_EQ(w.view.foregroundRequests, 1);
    EXPECT_EQ(w.view.errorReports, std::vector<std::string>{""}) << "a failure without a message";

    // A report that fails: the one of the guard is dropped; one a handler makes is that handler's
    // failure, reported in turn, and that report's own failure is dropped.
    w.view.errorReportThrows = true;
    w.form->ForegroundRequest("token");
    w.form->TrayFailed("icon");
    EXPECT_EQ(w.view.errorReports, (std::vector<std::string>{"", "", "icon.", "the report failed too."}));
    w.view.foregroundThrowsNonStandard = false;
    w.form->ForegroundRequest();
    EXPECT_EQ(w.view.foregroundRequests, 3) << "the window goes on after the failures";
    EXPECT_EQ(w.view.errorReports.size(), 4U);
}

} // namespace
} // namespace vexa
