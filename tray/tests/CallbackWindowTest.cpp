// The callback window: decoding of the shell's notifications, clicks, popups and foreground requests.
#include "CallbackWindow.h"

#include "TrayIconList.h"
#include "TrayTestSupport.h"

#include <QMenu>
#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::RecordingTrayDesktop;
using testing::solidIcon;
using testing::TrayFixture;
namespace code = tray_notification;
using Log = std::vector<QString>;

// The expected logs never contain "other", so an event raised with an unforeseen button fails the
// comparison instead of passing unnoticed.
QString buttonName(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return QStringLiteral("left");
    case Qt::RightButton:
        return QStringLiteral("right");
    case Qt::MiddleButton:
        return QStringLiteral("middle");
    default:
        return QStringLiteral("other");
    }
}

/// Assigns every event of `icon`; each appends a line to `log`. With `withMouseUp` false, OnMouseUp
/// stays unassigned, so left releases go to the single-click step.
void logEvents(TTrayIcon* icon, Log& log, bool withMouseUp) {
    // Builds one handler per event name. The handlers hold a reference to the log, so it must
    // outlive every event they can still receive. `what` is copied as a pointer, which is enough
    // because the callers pass string literals.
    const auto mouse = [&log](const char* what) {
        return [&log, what](TTrayIcon*, Qt::MouseButton button, Qt::MouseButtons shift, int x, int y) {
            // The two texts go in with one arg() call, then each number fills the lowest marker
            // left. A left press at 120,340 becomes "down left shift=1 120,340", the form the
            // tables below compare against.
            log.push_back(QStringLiteral("%1 %2 shift=%3 %4,%5")
                              .arg(QLatin1String(what), buttonName(button))
                              .arg(static_cast<int>(shift))
                              .arg(x)
                              .arg(y));
        };
    };
    const auto plain = [&log](const char* what) {
        return [&log, what](TTrayIcon*) { log.push_back(QLatin1String(what)); };
    };
    icon->SetOnMouseDown(mouse("down"));
    if (withMouseUp) {
        icon->SetOnMouseUp(mouse("up"));
    }
    icon->SetOnMouseMove([&log](TTrayIcon*, Qt::MouseButtons shift, int x, int y) {
        log.push_back(QStringLiteral("move shift=%1 %2,%3").arg(static_cast<int>(shift)).arg(x).arg(y));
    });
    icon->SetOnClick(plain("click"));
    icon->SetOnDblClick(plain("dblclick"));
    icon->SetOnBalloonShow(plain("balloon shown"));
    icon->SetOnBalloonHide(plain("balloon hidden"));
    icon->SetOnBalloonTimeout(plain("balloon timed out"));
    icon->SetOnBalloonClick(plain("balloon clicked"));
}

// Gives each test one shown icon, reached through `notify`, and an empty log. The desktop is a
// recording one: tests set its cursor and double-click time, read its calls, and end running waits
// by hand with endWaits(), so no test depends on real time.
class CallbackWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is shared by the whole process, so an icon left over from an earlier test
        // would show here. Starting empty also makes the first identifier 1, which lets tests
        // treat the next number as unknown. A failure here skips the test body.
        ASSERT_EQ(TrayIconList().size(), 0u);
        icon = fixture.makeShownIcon();
    }

    /// What the shell reports for the icon, through the window its add named.
    void notify(std::uint32_t notification) {
        // A failed ASSERT returns from this helper only: the test is marked as failed, but its
        // body goes on with the next statement.
        ASSERT_TRUE(fixture.shell->deliver(icon->IconID(), notification));
    }

    TrayFixture fixture;
    TTrayIcon* icon = nullptr;
    Log log;
};

// One row of the decoding table. An empty `expected` means that the notification must raise no
// event although every event is assigned.
struct DecodingCase {
    std::uint32_t notification;
    Log expected; // with the cursor at 120,340
};

class NotificationDecoding : public CallbackWindowTest, public ::testing::WithParamInterface<DecodingCase> {};

TEST_P(NotificationDecoding, EachNotificationRaisesItsEvent) {
    logEvents(icon, log, true);
    notify(GetParam().notification);
    EXPECT_EQ(log, GetParam().expected);
    // Holds for the rows without events too, such as the right double click or 0x4C8: a
    // notification makes its icon current whether or not it is decoded into an event.
    EXPECT_EQ(CallbackWindow()->CurrentIcon(), icon);
    // Covers the left release above all: with OnMouseUp assigned it must go there and not start
    // the single-click wait.
    EXPECT_EQ(fixture.desktop->runningWaits(), 0u);
}

// Shift carries only the notification's button: left 1, right 2, middle 4.
INSTANTIATE_TEST_SUITE_P(
    Table, NotificationDecoding,
    ::testing::Values(DecodingCase{code::kMouseMove, {"move shift=0 120,340"}},
                      DecodingCase{code::kLeftButtonDown, {"down left shift=1 120,340"}},
                      DecodingCase{code::kLeftButtonUp, {"up left shift=1 120,340"}},
                      DecodingCase{code::kLeftButtonDoubleClick, {"dblclick"}},
                      DecodingCase{code::kRightButtonDown, {"down right shift=2 120,340"}},
                      DecodingCase{code::kRightButtonUp, {"up right shift=2 120,340"}},
                      DecodingCase{code::kRightButtonDoubleClick, {}},
                      DecodingCase{code::kMiddleButtonDown, {"down middle shift=4 120,340"}},
                      DecodingCase{code::kMiddleButtonUp, {"up middle shift=4 120,340"}},
                      DecodingCase{code::kMiddleButtonDoubleClick, {}},
                      DecodingCase{code::kBalloonShow, {"balloon shown"}},
                      DecodingCase{code::kBalloonHide, {"balloon hidden"}},
                      DecodingCase{code::kBalloonTimeout, {"balloon timed out"}},
                      DecodingCase{code::kBalloonUserClick, {"balloon clicked"}}, DecodingCase{0x4C8, {}},
                      DecodingCase{0x401, {}}),
    [](const auto& row) { return "code_" + std::to_string(row.param.notification); });

// The event types are std::function, and calling an empty one throws, so an unassigned event has
// to be passed over. The left release takes part as well: with neither OnMouseUp nor OnClick
// assigned, it must not start a wait.
TEST_F(CallbackWindowTest, UnassignedEventsAreSkipped) {
    for (const std::uint32_t notification :
         {code::kMouseMove, code::kLeftButtonDown, code::kLeftButtonUp, code::kLeftButtonDoubleClick,
          code::kRightButtonDown, code::kRightButtonUp, code::kBalloonUserClick}) {
        notify(notification);
    }
    EXPECT_EQ(CallbackWindow()->CurrentIcon(), icon);
    EXPECT_EQ(fixture.desktop->runningWaits(), 0u);
}

TEST_F(CallbackWindowTest, UnknownIdentifiersDoNothing) {
    logEvents(icon, log, true);
    // Calls the window directly, since the shell knows no icon with this identifier. The only icon
    // has the highest identifier in the registry, so one more than that is not in use.
    CallbackWindow()->CallbackMessage(icon->IconID() + 1, code::kLeftButtonDown);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(CallbackWindow()->CurrentIcon(), nullptr);

    // A notification that arrives after its component was destroyed.
    TTrayIcon* other = fixture.makeShownIcon();
    // Read before the delete, because the icon can't be asked afterwards. This icon gets 2, the
    // first one having 1; once it is destroyed, a lookup of 2 finds nothing and the current icon
    // stays null.
    const std::int32_t gone = other->IconID();
    delete other;
    CallbackWindow()->CallbackMessage(gone, code::kLeftButtonDown);
    EXPECT_EQ(CallbackWindow()->CurrentIcon(), nullptr);
}

TEST_F(CallbackWindowTest, ADisabledIconRaisesNothingButBecomesCurrent) {
    // OnMouseUp stays unassigned so that the left release would reach the single-click step if the
    // icon were enabled; the check for no running waits below then proves that the step was not
    // entered.
    logEvents(icon, log, false);
    auto menu = std::make_unique<QMenu>();
    icon->SetRBPopupMenu(menu.get());
    icon->SetEnabled(false);
    for (const std::uint32_t notification : {code::kMouseMove, code::kLeftButtonDown, code::kLeftButtonUp,
                                             code::kRightButtonDown, code::kBalloonShow}) {
        notify(notification);
    }
    EXPECT_TRUE(log.empty());
    // The right press has a menu to open, so an empty call list shows that disabling stops popups
    // and foreground requests as well as events.
    EXPECT_TRUE(fixture.desktop->calls.empty());
    EXPECT_EQ(fixture.desktop->runningWaits(), 0u);
    EXPECT_EQ(CallbackWindow()->CurrentIcon(), icon);
}

/// One step of a click scenario: a notification, or kWaitEnds for the end of every running wait.
constexpr std::uint32_t kWaitEnds = 0;

// One scenario for an icon without OnMouseUp. `name` becomes part of the test's name, so it must
// be unique within the table and made of letters, digits and underscores.
struct ClickCase {
    const char* name;
    std::vector<std::uint32_t> steps;
    Log expected;
};

class ClickScenarios : public CallbackWindowTest, public ::testing::WithParamInterface<ClickCase> {};

// Where the wait ends decides the outcome. In double_click the second release arrives while the
// first release's wait still runs, and no click follows. In double_click_released_after_the_wait
// the first wait ends before that release, so it yields a click, and the late release starts a new
// wait that yields another.
TEST_P(ClickScenarios, SingleAndDoubleClicksAreToldApart) {
    logEvents(icon, log, false);
    for (const std::uint32_t step : GetParam().steps) {
        if (step == kWaitEnds) {
            // Logged before the waits end, so a click raised by the wait comes after the marker,
            // and one raised too early, at the release itself, would stand before it and fail the
            // comparison.
            log.push_back(QStringLiteral("-- wait ends"));
            fixture.desktop->endWaits();
        } else {
            notify(step);
        }
    }
    EXPECT_EQ(log, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    UserActions, ClickScenarios,
    ::testing::Values(ClickCase{"single_click",
                                {code::kLeftButtonDown, code::kLeftButtonUp, kWaitEnds},
                                {"down left shift=1 120,340", "-- wait ends", "click"}},
                      ClickCase{"double_click",
                                {code::kLeftButtonDown, code::kLeftButtonUp, code::kLeftButtonDoubleClick,
                                 code::kLeftButtonUp, kWaitEnds},
                                {"down left shift=1 120,340", "dblclick", "-- wait ends"}},
                      ClickCase{"double_click_released_after_the_wait",
                                {code::kLeftButtonDown, code::kLeftButtonUp, code::kLeftButtonDoubleClick,
                                 kWaitEnds, code::kLeftButtonUp, kWaitEnds},
                                {"down left shift=1 120,340", "dblclick", "-- wait ends", "click",
                                 "-- wait ends", "click"}},
                      ClickCase{"two_single_clicks",
                                {code::kLeftButtonUp, kWaitEnds, code::kLeftButtonUp, kWaitEnds},
                                {"-- wait ends", "click", "-- wait ends", "click"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The shell reports the second press as a double click, and that code raises nothing for the right
// button. Four notifications therefore give three lines, and the second release has no press of
// its own.
TEST_F(CallbackWindowTest, RightDoubleClickWithoutMenuIsAPressAndTwoReleases) {
    logEvents(icon, log, true);
    for (const std::uint32_t notification : {code::kRightButtonDown, code::kRightButtonUp,
                                             code::kRightButtonDoubleClick, code::kRightButtonUp}) {
        notify(notification);
    }
    EXPECT_EQ(log,
              (Log{"down right shift=2 120,340", "up right shift=2 120,340", "up right shift=2 120,340"}));
}

TEST_F(CallbackWindowTest, SingleClickWaitsTheDoubleClickTimePlusFiftyMilliseconds) {
    logEvents(icon, log, false);
    // Set after SetUp has already shown the icon and made its window, so the expected 730 + 50 =
    // 780 ms also shows that the interval is asked for at the release and not kept from the
    // window's creation.
    fixture.desktop->doubleClickMs = 730;
    notify(code::kLeftButtonUp);
    EXPECT_TRUE(log.empty()) << "not at once";
    EXPECT_EQ(fixture.desktop->runningWaits(), 1u);
    EXPECT_EQ(fixture.desktop->lastWaitDelay(), std::chrono::milliseconds(780));
    fixture.desktop->endWaits();
    EXPECT_EQ(log, Log{"click"});
}

TEST_F(CallbackWindowTest, WithoutOnClickNoWaitStarts) {
    icon->SetOnDblClick([this](TTrayIcon*) { log.push_back("dblclick"); });
    // The double click leaves a mark that makes its own release no click. With no OnClick
    // assigned, the releases below must still use that mark up; otherwise the last release, made
    // once OnClick is set, would be taken for the double click's and "click" would be missing from
    // the log.
    notify(code::kLeftButtonDoubleClick);
    notify(code::kLeftButtonUp); // the double click's release
    notify(code::kLeftButtonUp); // a later single click
    EXPECT_EQ(fixture.desktop->runningWaits(), 0u);
    // The pending flag left by the double click is cleared: a click assigned now is not swallowed.
    icon->SetOnClick([this](TTrayIcon*) { log.push_back("click"); });
    notify(code::kLeftButtonUp);
    fixture.desktop->endWaits();
    EXPECT_EQ(log, (Log{"dblclick", "click"}));
}

TEST_F(CallbackWindowTest, WithOnMouseUpEveryLeftReleaseGoesThereAndNoClickIsRaised) {
    logEvents(icon, log, true);
    notify(code::kLeftButtonUp);
    notify(code::kLeftButtonUp);
    // Ends the waits before the log is compared, so that a click wrongly put on a wait would show
    // up as an extra line. OnClick is assigned here too, and OnMouseUp takes precedence over it.
    fixture.desktop->endWaits();
    EXPECT_EQ(log, (Log{"up left shift=1 120,340", "up left shift=1 120,340"}));
    EXPECT_EQ(fixture.desktop->runningWaits(), 0u);
}

TEST_F(CallbackWindowTest, DisablingDuringTheWaitDropsTheClick) {
    logEvents(icon, log, false);
    notify(code::kLeftButtonUp);
    // The icon is enabled again before the wait ends, so testing the enabled state at that moment
    // would not be enough to drop the click: disabling must itself discard the one that is
    // pending.
    icon->SetEnabled(false);
    icon->SetEnabled(true);
    fixture.desktop->endWaits();
    EXPECT_TRUE(log.empty());
}

TEST_F(CallbackWindowTest, AWaitNeverReachesADestroyedIcon) {
    logEvents(icon, log, false);
    notify(code::kLeftButtonUp);
    ASSERT_EQ(fixture.desktop->runningWaits(), 1u);
    // From here on the member `icon` dangles, so nothing below may use it or call notify().
    delete icon;
    EXPECT_EQ(fixture.desktop->runningWaits(), 0u) << "the wait is cancelled";
    // Run after the cancellation to show that nothing is left that could call a handler of the
    // destroyed icon.
    fixture.desktop->endWaits();
    EXPECT_TRUE(log.empty());
}

TEST_F(CallbackWindowTest, AWaitEndsWithItsWindow) {
    // A second icon of another owner outlives the window, which belongs to the first icon's form.
    QObject otherOwner;
    // Made but not yet visible. It is in the registry and so has an identifier, but the shell has
    // had no add from it, which is why its release is handed straight to the window of the first
    // icon.
    TTrayIcon* other = fixture.makeIcon(&otherOwner);
    logEvents(other, log, false);
    CallbackWindow()->CallbackMessage(other->IconID(), code::kLeftButtonUp);
    ASSERT_EQ(fixture.desktop->runningWaits(), 1u);
    // Destroys the form together with the window it owns. The running wait was started for the
    // other icon, which lives on, so what ends it is the loss of the window and not of an icon.
    fixture.form.reset();
    EXPECT_EQ(CallbackWindow(), nullptr);
    EXPECT_EQ(fixture.desktop->runningWaits(), 0u);
    fixture.desktop->endWaits();
    EXPECT_TRUE(log.empty());

    // The surviving icon gets a window of its own at its next add.
    other->SetIcon(solidIcon(Qt::red));
    other->SetVisible(true);
    ASSERT_NE(CallbackWindow(), nullptr);
    // The add must name the new window, as the shell delivers later notifications to the window
    // given there. Its parent is now the surviving icon's owner, so it lives as long as that
    // owner.
    EXPECT_EQ(fixture.shell->requests().back().data.window, CallbackWindow());
    EXPECT_EQ(CallbackWindow()->parent(), &otherOwner);
    // Goes through the shell with the other icon's identifier because notify() uses `icon`, which
    // belonged to the destroyed form.
    fixture.shell->deliver(other->IconID(), code::kLeftButtonDoubleClick);
    fixture.shell->deliver(other->IconID(), code::kLeftButtonUp);
    EXPECT_EQ(log, Log{"dblclick"});
}

TEST_F(CallbackWindowTest, AClickHandlerMayDestroyItsIcon) {
    // The handler runs while the window is still dealing with this icon, so after the call the
    // window must not touch the icon again. The log line is written first, because the running
    // handler's own captures may go with the icon.
    icon->SetOnClick([this](TTrayIcon* sender) {
        log.push_back("click");
        delete sender;
    });
    notify(code::kLeftButtonUp);
    fixture.desktop->endWaits();
    EXPECT_EQ(log, Log{"click"});
    EXPECT_EQ(TrayIconList().size(), 0u);
}

// One press with its menu setup and what must follow. In the table, a press that opens a menu has
// no expected events, since the menu takes the place of OnMouseDown; a press that opens none
// reaches OnMouseDown as usual.
struct PopupCase {
    const char* name;
    std::uint32_t press;
    bool leftMenu;
    bool rightMenu;
    bool autoPopup;
    // The foreground request goes to the owner when it is a form. With another owner the menu
    // still opens, but neither the request nor the message processing comes before it.
    bool ownerIsForm;
    bool expectPopup;
    bool expectForeground;
    Log expectedEvents;
};

class Popups : public CallbackWindowTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(Popups, PressesOpenTheirMenuAfterForegroundingTheForm) {
    const PopupCase& c = GetParam();
    QObject plainOwner;
    // SetUp's icon belongs to the form, so the other case needs an icon of its own. That one is
    // never shown, hence the direct call to the window below.
    TTrayIcon* target = c.ownerIsForm ? icon : fixture.makeIcon(&plainOwner);
    logEvents(target, log, true);
    QMenu leftMenu;
    QMenu rightMenu;
    target->SetLBPopupMenu(c.leftMenu ? &leftMenu : nullptr);
    target->SetRBPopupMenu(c.rightMenu ? &rightMenu : nullptr);
    target->SetAutoPopup(c.autoPopup);
    // Differs from the cursor position in the decoding table, so the expected 700,10 proves that
    // menus and events use the position at the time of the press.
    fixture.desktop->cursor = QPoint(700, 10);

    CallbackWindow()->CallbackMessage(target->IconID(), c.press);

    std::vector<RecordingTrayDesktop::Call> expected;
    if (c.expectForeground) {
        expected.push_back({"foreground", fixture.form.get(), {}});
        // Pending messages are processed between the foreground request and the popup, so the menu
        // opens after the form has had the chance to become active. The comparison below is of the
        // whole list, so a changed order or an extra call fails.
        expected.push_back({"processMessages", nullptr, {}});
    }
    if (c.expectPopup) {
        // The two-way choice is enough because the middle press never expects a popup and so does
        // not get here.
        QMenu* menu = c.press == code::kLeftButtonDown ? &leftMenu : &rightMenu;
        expected.push_back({"popup", menu, QPoint(700, 10)});
    }
    EXPECT_EQ(fixture.desktop->calls, expected);
    EXPECT_EQ(log, c.expectedEvents);
    if (!c.ownerIsForm) {
        // Removes the extra icon while its menus still exist: they are locals declared after
        // `plainOwner` and would be destroyed before it.
        delete target;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Menus, Popups,
    ::testing::Values(
        PopupCase{"right_menu_on_a_form", code::kRightButtonDown, false, true, true, true, true, true, {}},
        PopupCase{"left_menu_on_a_form", code::kLeftButtonDown, true, false, true, true, true, true, {}},
        PopupCase{"left_menu_without_auto_popup",
                  code::kLeftButtonDown,
                  true,
                  false,
                  false,
                  true,
                  false,
                  false,
                  {"down left shift=1 700,10"}},
        PopupCase{"right_press_without_menu",
                  code::kRightButtonDown,
                  true,
                  false,
                  true,
                  true,
                  false,
                  false,
                  {"down right shift=2 700,10"}},
        PopupCase{"middle_has_no_menu",
                  code::kMiddleButtonDown,
                  true,
                  true,
                  true,
                  true,
                  false,
                  false,
                  {"down middle shift=4 700,10"}},
        PopupCase{"owner_is_no_form", code::kRightButtonDown, false, true, true, false, true, false, {}}),
    [](const auto& row) { return std::string(row.param.name); });

// Runs each setting against each of the three buttons, nine rounds on the same icon. The request
// must go to whichever form the desktop reports as active, not to the icon's owner, and no message
// processing follows it as it does for popups.
TEST_F(CallbackWindowTest, ReleasesForegroundTheActiveFormWhenAsked) {
    QWidget activeForm;
    struct Case {
        const char* name;
        bool formActiveByMouseup;
        bool withActiveForm;
        bool expectForeground;
    };
    const Case cases[] = {{"asked, active form", true, true, true},
                          {"asked, no active form", true, false, false},
                          {"not asked", false, true, false}};
    for (const Case& c : cases) {
        for (const std::uint32_t release :
             {code::kLeftButtonUp, code::kRightButtonUp, code::kMiddleButtonUp}) {
            // Icon and desktop are shared by the rounds, so calls recorded in the previous one
            // have to go first.
            fixture.desktop->calls.clear();
            fixture.desktop->active = c.withActiveForm ? &activeForm : nullptr;
            icon->SetFormActiveByMouseup(c.formActiveByMouseup);
            std::size_t callsSeenByHandler = 0;
            icon->SetOnMouseUp([&](TTrayIcon*, Qt::MouseButton, Qt::MouseButtons, int, int) {
                // Takes the number of desktop calls at the moment the handler runs. When a request
                // is expected this must be 1 already; 0 would mean that OnMouseUp came before it.
                callsSeenByHandler = fixture.desktop->calls.size();
            });
            notify(release);
            const std::vector<RecordingTrayDesktop::Call> expected =
                c.expectForeground ? std::vector<RecordingTrayDesktop::Call>{{"foreground", &activeForm, {}}}
                                   : std::vector<RecordingTrayDesktop::Call>{};
            EXPECT_EQ(fixture.desktop->calls, expected) << c.name << " " << release;
            EXPECT_EQ(callsSeenByHandler, expected.size()) << "the foreground request comes before OnMouseUp";
        }
    }
    // `activeForm` is a local and is destroyed on return, while the desktop in the fixture lives
    // on and would keep pointing at it.
    fixture.desktop->active = nullptr;
}

} // namespace
} // namespace vexa
