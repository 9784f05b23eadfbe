// The Qt services on the offscreen platform, which has no notification area.
#include "CallbackWindow.h"
#include "NotifyIconError.h"
#include "QtTrayDesktop.h"
#include "TrayIcon.h"
#include "TrayIconList.h"
#include "TrayTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::solidIcon;

TEST(QtNotifyIconShell, AddFailsWhenNoTrayIsAvailable) {
    // The failing add below depends on there being no tray, so the test stops here if the platform
    // has one.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QWidget form;
    auto* icon = new TTrayIcon(&form);
    icon->SetIcon(solidIcon(Qt::red));
    try {
        icon->SetVisible(true);
        // FAIL returns from the test, so the checks after the catch run just when the add threw.
        FAIL() << "the add succeeded without a notification area";
    } catch (const ENotifyIconError& error) {
        EXPECT_STREQ(error.what(), notify_icon_messages::kCannotRegister);
    }
    // A failed add leaves the requested state and the actual one apart: the icon still counts as
    // visible although it is not in the tray.
    EXPECT_TRUE(icon->Visible());
    EXPECT_FALSE(icon->InTray());
    // A balloon needs the icon in the area, so it fails the same way.
    icon->SetVisible(false);
    EXPECT_THROW(icon->ShowBalloon(TBalloonInfoIconFlag::biifInfo, "title", "text", 10), ENotifyIconError);
}

TEST(QtTrayDesktop, ClickWaitEndsOnceAfterItsDelayUnlessDestroyed) {
    QtTrayDesktop desktop;
    int cancelledRuns = 0;
    int runs = 0;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<ClickWait> cancelled =
        desktop.startClickWait(std::chrono::milliseconds(20), [&] { ++cancelledRuns; });
    // The callback resets this variable through a reference, so it must not run before the
    // assignment is complete; it runs from the event loop in the wait below.
    std::unique_ptr<ClickWait> wait = desktop.startClickWait(std::chrono::milliseconds(80), [&] {
        ++runs;
        wait.reset(); // a wait may be dropped from its own callback
    });
    // Dropping the handle cancels the wait. Its 20 ms would have run out well before the other's
    // 80 ms, so a callback that survived would have been counted by the time the checks run.
    cancelled.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 5000));
    // The clock started before both waits, so the measured time cannot fall short of the delay.
    EXPECT_GE(clock.elapsed(), 80);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(cancelledRuns, 0) << "its delay passed long before the other's";
}

TEST(QtTrayDesktop, PopupOpensTheMenuAtThePosition) {
    QtTrayDesktop desktop;
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    desktop.popupMenu(&menu, QPoint(100, 120));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), QPoint(100, 120));
    menu.close();
}

TEST(QtTrayDesktop, ForegroundActivatesAShownForm) {
    QtTrayDesktop desktop;
    QWidget form;
    QWidget other;
    form.show();
    other.show();
    other.activateWindow();
    // The other window must be active first, otherwise the form could already be in front and the
    // request would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    desktop.bringToForeground(&form);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(desktop.activeForm(), &form);
}

TEST(QtTrayDesktop, SingleClickArrivesAfterTheDoubleClickTimeOnTheRealTimer) {
    // Icons left over from another test would share the callback window, so the list has to start
    // empty.
    ASSERT_EQ(TrayIconList().size(), 0u);
    QWidget form;
    auto* icon = new TTrayIcon(&form);
    int clicks = 0;
    icon->SetOnClick([&](TTrayIcon*) { ++clicks; });
    QElapsedTimer clock;
    clock.start();
    CallbackWindow()->CallbackMessage(icon->IconID(), tray_notification::kLeftButtonUp);
    EXPECT_EQ(clicks, 0) << "not at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks > 0; }, 5000));
    // The wait is the double-click interval plus 50 ms: with an interval of 400 ms the click may
    // not come before 450 ms.
    EXPECT_GE(clock.elapsed(), QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace vexa
