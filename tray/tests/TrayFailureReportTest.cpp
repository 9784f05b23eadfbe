// Failures of work the event loop starts for a tray icon stop at the component, which reports them
// through OnFailure; the recording shell injects them.
#include "NotifyIconError.h"
#include "TrayTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {
namespace {

// Work the event loop starts (a notification, the end of a click wait, an animation frame, a slot of
// the shell) reports
// its failures through OnFailure instead of letting them reach the loop.
TEST(TrayFailureReports, FailuresFromTheEventLoopGoToOnFailure) {
    vexa::testing::TrayFixture fixture;
    TTrayIcon* icon = fixture.makeShownIcon();
    std::vector<std::string> reports;
    icon->SetOnFailure([&](TTrayIcon* sender, const std::string& message) {
        EXPECT_EQ(sender, icon);
        reports.push_back(message);
    });

    // A notification whose event fails.
    icon->SetOnDblClick([](TTrayIcon*) { throw ENotifyIconError(notify_icon_messages::kCannotSwitchIcon); });
    ASSERT_TRUE(fixture.shell->deliver(icon->IconID(), tray_notification::kLeftButtonDoubleClick));
    // The end of a single-click wait whose event fails.
    icon->SetOnClick([](TTrayIcon*) { throw std::runtime_error("click"); });
    icon->SetEnabled(false); // drops the click the double click left pending
    icon->SetEnabled(true);
    ASSERT_TRUE(fixture.shell->deliver(icon->IconID(), tray_notification::kLeftButtonUp));
    fixture.desktop->endWaits();
    // An animation frame the shell refuses.
    TrayImageList frames;
    frames.add(vexa::testing::solidIcon(Qt::cyan));
    frames.add(vexa::testing::solidIcon(Qt::magenta));
    icon->SetAnimateIcons(&frames);
    icon->SetAnimateRate(10);
    icon->StartAnimation();
    fixture.shell->failNext(ShellError::NoTray);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports.size() == 3; }));
    icon->StopAnimation();
    // A slot of the shell's own that failed (a D-Bus watcher's, a panel's activation).
    ASSERT_TRUE(fixture.shell->reportFailure(icon->IconID(), "watcher"));

    EXPECT_EQ(reports, (std::vector<std::string>{notify_icon_messages::kCannotSwitchIcon, "click",
                                                 notify_icon_messages::kCannotRegister, "watcher"}));
}

} // namespace
} // namespace vexa
