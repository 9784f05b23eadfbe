// The tray icon on the real Qt back end, against a StatusNotifierWatcher and a notification server
// of our own on a private session bus (the test runs under dbus-run-session) and a private Xvfb.
// With --panel-later the panel and the server come only after the icon (TrayWithALatePanel).
#include "NotifyIconError.h"
#include "QStringPrinting.h"
#include "StatusNotifierItemClient.h"
#include "TestSessionServices.h"
#include "TrayIcon.h"
#include "TrayIconList.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

namespace vexa {
namespace {

using testing::callAndWait;
using testing::callItem;
using testing::TestNotificationServer;
using testing::TestSessionServices;

constexpr int kWaitMs = 5000;

TestSessionServices* sessionServices = nullptr;

class TrayOnSessionBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(sessionServices, nullptr);
        ASSERT_EQ(TrayIconList().size(), 0u);
        QPixmap picture(22, 22);
        picture.fill(Qt::darkCyan);
        icon = new TTrayIcon(&form);
        icon->SetIcon(QIcon(picture));
        const auto plain = [this](const char* what) {
            return [this, what](TTrayIcon*) { log.push_back(what); };
        };
        const auto mouse = [this](const char* what) {
            return [this, what](TTrayIcon*, Qt::MouseButton button, Qt::MouseButtons, int, int) {
                log.push_back(QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(static_cast<int>(button)));
            };
        };
        icon->SetOnDblClick(plain("dblclick"));
        icon->SetOnMouseDown(mouse("down"));
        icon->SetOnMouseUp(mouse("up"));
        icon->SetOnBalloonShow(plain("balloon shown"));
        icon->SetOnBalloonHide(plain("balloon hidden"));
        icon->SetOnBalloonTimeout(plain("balloon timed out"));
        icon->SetOnBalloonClick(plain("balloon clicked"));
    }

    /// Makes the icon visible and returns the bus name its item registered with the watcher.
    QString showAndWaitForItem() {
        const qsizetype before = watcher().registeredStatusNotifierItems().size();
        icon->SetVisible(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return watcher().registeredStatusNotifierItems().size() > before; },
                                    kWaitMs));
        const QStringList items = watcher().registeredStatusNotifierItems();
        return items.isEmpty() ? QString() : items.last();
    }

    /// Waits until the log holds `count` lines.
    bool waitForLog(std::size_t count) {
        return QTest::qWaitFor([&] { return log.size() >= count; }, kWaitMs);
    }

    /// Returns once every signal the notification server sent so far has been handled here: a call's
    /// answer comes after them, and what they cause is queued once more on the callback window.
    void flushNotificationSignals() {
        callAndWait(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities")));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    /// Waits for the notification server to have been asked to show `count` notifications.
    std::vector<TestNotificationServer::Shown> waitForShown(std::size_t count) {
        (void)QTest::qWaitFor([&] { return notifications().shown().size() >= count; }, kWaitMs);
        return notifications().shown();
    }

    testing::TestStatusNotifierWatcher& watcher() { return sessionServices->watcher(); }
    TestNotificationServer& notifications() { return sessionServices->notifications(); }

    QWidget form;
    TTrayIcon* icon = nullptr;
    std::vector<QString> log;
};

TEST_F(TrayOnSessionBus, TheIconRegistersAndItsTooltipFollowsTipHelp) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "Qt did not take the watcher for a tray";
    icon->SetTipHelp(QStringLiteral("ヴェクサ: 停止中"));
    const QString item = showAndWaitForItem();
    ASSERT_FALSE(item.isEmpty());
    EXPECT_TRUE(icon->InTray());
    EXPECT_EQ(testing::itemTooltipTitle(item), QStringLiteral("ヴェクサ: 停止中"));

    icon->SetTipHelp(QStringLiteral("ヴェクサ: 実行中"));
    EXPECT_EQ(testing::itemTooltipTitle(item), QStringLiteral("ヴェクサ: 実行中"));

    // Hidden by state, the item leaves the bus; shown again, it registers anew.
    icon->SetVisible(false);
    EXPECT_TRUE(icon->InTray());
    EXPECT_EQ(testing::itemTooltipTitle(item), std::nullopt);
    const QString again = showAndWaitForItem();
    EXPECT_EQ(testing::itemTooltipTitle(again), QStringLiteral("ヴェクサ: 実行中"));
}

TEST_F(TrayOnSessionBus, ABalloonArrivesWithItsFieldsAndCanBeClosed) {
    showAndWaitForItem();
    const std::size_t before = notifications().shown().size();
    icon->ShowBalloon(TBalloonInfoIconFlag::biifWarning, QStringLiteral("開始できません。"),
                      QStringLiteral("ポート 80 <bind> & more"), 15);
    const auto shown = waitForShown(before + 1);
    ASSERT_EQ(shown.size(), before + 1);
    const TestNotificationServer::Shown& balloon = shown.back();
    EXPECT_EQ(balloon.summary, QStringLiteral("開始できません。"));
    // The server reads markup, so the plain text arrives escaped and is shown as written.
    EXPECT_EQ(balloon.body, QStringLiteral("ポート 80 &lt;bind&gt; &amp; more"));
    EXPECT_EQ(balloon.appIcon, QStringLiteral("dialog-warning"));
    EXPECT_EQ(balloon.expireTimeoutMs, 15000);
    EXPECT_TRUE(balloon.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(balloon.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vexa"));
    EXPECT_EQ(balloon.hints.value(QStringLiteral("urgency")).toInt(), 1) << "a warning is of normal urgency";
    ASSERT_TRUE(waitForLog(1));
    EXPECT_EQ(log, std::vector<QString>{"balloon shown"});

    icon->HideBalloon();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notifications().closeRequests().empty(); }, kWaitMs));
    EXPECT_EQ(notifications().closeRequests().back(), balloon.id);
    ASSERT_TRUE(waitForLog(2));
    EXPECT_EQ(log.back(), "balloon hidden");
}

TEST_F(TrayOnSessionBus, TheBalloonsTimeoutAndClickAreReported) {
    showAndWaitForItem();
    const std::size_t before = notifications().shown().size();
    icon->ShowBalloon(TBalloonInfoIconFlag::biifInfo, QStringLiteral("開始"), QString(), 10);
    auto shown = waitForShown(before + 1);
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back().appIcon, QStringLiteral("dialog-information"));
    EXPECT_EQ(shown.back().body, QStringLiteral(" "));
    notifications().expire(shown.back().id);
    ASSERT_TRUE(waitForLog(2));
    EXPECT_EQ(log, (std::vector<QString>{"balloon shown", "balloon timed out"}));

    log.clear();
    icon->ShowBalloon(TBalloonInfoIconFlag::biifError, QStringLiteral("停止"), QStringLiteral("text"), 30);
    shown = waitForShown(before + 2);
    ASSERT_EQ(shown.size(), before + 2);
    EXPECT_EQ(shown.back().appIcon, QStringLiteral("dialog-error"));
    notifications().click(shown.back().id);
    ASSERT_TRUE(waitForLog(2));
    // The closing that follows the click is not reported as a time-out.
    flushNotificationSignals();
    EXPECT_EQ(log, (std::vector<QString>{"balloon shown", "balloon clicked"}));
}

TEST_F(TrayOnSessionBus, PanelActivationsBecomeClickEvents) {
    const QString item = showAndWaitForItem();
    ASSERT_FALSE(item.isEmpty());
    struct Case {
        const char* method;
        std::vector<QString> expected;
    };
    const Case cases[] = {
        {"Activate", {"dblclick", "up 1"}},
        {"ContextMenu", {"down 2", "up 2"}},
        {"SecondaryActivate", {"down 4", "up 4"}},
    };
    for (const Case& c : cases) {
        log.clear();
        ASSERT_TRUE(callItem(item, QLatin1String(c.method))) << c.method;
        EXPECT_TRUE(waitForLog(c.expected.size())) << c.method;
        EXPECT_EQ(log, c.expected) << c.method;
    }
}

TEST_F(TrayOnSessionBus, ContextMenuOpensTheRightButtonMenu) {
    QMenu menu;
    menu.addAction(QStringLiteral("開く"));
    icon->SetRBPopupMenu(&menu);
    const QString item = showAndWaitForItem();
    ASSERT_TRUE(callItem(item, QStringLiteral("ContextMenu")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, kWaitMs));
    EXPECT_TRUE(waitForLog(1));
    EXPECT_EQ(log, std::vector<QString>{"up 2"}) << "the press opened the menu instead of OnMouseDown";
    menu.close();
}

// The icon is made visible before any panel runs (at login, a panel registers a moment after the
// programs that autostart); the bus starts nothing on demand.
TEST(TrayWithALatePanel, TheIconWaitsForThePanelAndOnlyABalloonStillDueFollowsIt) {
    ASSERT_EQ(sessionServices, nullptr) << "run with --panel-later";
    QWidget form;
    QMenu menu;
    menu.addAction(QStringLiteral("開く(&M)"));
    QPixmap picture(22, 22);
    picture.fill(Qt::darkCyan);
    auto* icon = new TTrayIcon(&form);
    icon->SetIcon(QIcon(picture));
    icon->SetRBPopupMenu(&menu);
    std::vector<QString> log;
    icon->SetOnPlaced([&](TTrayIcon*) { log.push_back(QStringLiteral("placed")); });
    icon->SetOnBalloonShow([&](TTrayIcon*) { log.push_back(QStringLiteral("balloon shown")); });
    icon->SetOnBalloonTimeout([&](TTrayIcon*) { log.push_back(QStringLiteral("balloon timed out")); });

    // No panel: the add is taken and the icon waits, out of the area.
    ASSERT_NO_THROW(icon->SetVisible(true));
    EXPECT_TRUE(icon->WaitingForArea());
    EXPECT_FALSE(icon->InArea());
    icon->SetTipHelp(QStringLiteral("kept for the panel"));

    // A balloon whose time passes before the panel comes is never shown.
    icon->ShowBalloon(TBalloonInfoIconFlag::biifInfo, QStringLiteral("stale"), QStringLiteral("too old"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.empty(); }, kWaitMs));
    EXPECT_EQ(log, std::vector<QString>{QStringLiteral("balloon timed out")});
    icon->ShowBalloon(TBalloonInfoIconFlag::biifInfo, QStringLiteral("due"), QStringLiteral("still due"), 30);

    TestSessionServices panel;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !panel.watcher().registeredStatusNotifierItems().isEmpty(); }, kWaitMs))
        << "the icon did not register when the panel came";
    const QString item = panel.watcher().registeredStatusNotifierItems().front();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 3; }, kWaitMs));
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("balloon timed out"), QStringLiteral("placed"),
                                         QStringLiteral("balloon shown")}));
    EXPECT_TRUE(icon->InArea());
    // What was set while waiting is what the panel shows.
    EXPECT_EQ(testing::itemTooltipTitle(item), QStringLiteral("kept for the panel"));
    const std::vector<testing::ExportedMenuEntry> entries = testing::exportedMenu(item);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.label == QStringLiteral("開く(_M)");
    })) << "the menu was not exported";
    const std::vector<TestNotificationServer::Shown> shown = panel.notifications().shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, QStringLiteral("due"));
    EXPECT_GT(shown[0].expireTimeoutMs, 0);
    EXPECT_LE(shown[0].expireTimeoutMs, 30000);
    delete icon;
}

// A desktop with a notification server but no notification area (GNOME without the AppIndicator
// extension): the icon waits, and its balloons go to the server at once, each kind with its icon and
// urgency and with the program's desktop entry.
TEST(TrayWithALatePanel, WithoutAPanelBalloonsGoToTheNotificationServer) {
    ASSERT_EQ(sessionServices, nullptr) << "run with --panel-later";
    TestSessionServices server(TestSessionServices::Served::NotificationsOnly);
    QWidget form;
    QPixmap picture(22, 22);
    picture.fill(Qt::darkCyan);
    auto* icon = new TTrayIcon(&form);
    icon->SetIcon(QIcon(picture));
    ASSERT_NO_THROW(icon->SetVisible(true));
    ASSERT_TRUE(icon->WaitingForArea());

    const struct {
        TBalloonInfoIconFlag kind;
        const char* iconName;
        int urgency;
    } rows[] = {
        {TBalloonInfoIconFlag::biifInfo, "dialog-information", 1},
        {TBalloonInfoIconFlag::biifWarning, "dialog-warning", 1},
        {TBalloonInfoIconFlag::biifError, "dialog-error", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.iconName);
        const std::size_t before = server.notifications().shown().size();
        icon->ShowBalloon(row.kind, QStringLiteral("ヴェクサ"), QStringLiteral("host - 開始されました。"),
                          10);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.notifications().shown().size() > before; }, kWaitMs));
        const TestNotificationServer::Shown shown = server.notifications().shown().back();
        EXPECT_EQ(shown.summary, QStringLiteral("ヴェクサ"));
        EXPECT_EQ(shown.body, QStringLiteral("host - 開始されました。"));
        EXPECT_EQ(shown.appIcon, QString::fromLatin1(row.iconName));
        EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vexa"));
        EXPECT_EQ(shown.hints.value(QStringLiteral("urgency")).toInt(), row.urgency);
    }
    EXPECT_TRUE(icon->WaitingForArea()) << "the icon itself still waits for an area";
    delete icon;
}

// A panel without a notification server: a balloon's title and text are the item's tooltip for the
// balloon's time, with its show and time-out reported, the item keeps its picture, and the tooltip
// that TipHelp set meanwhile comes back afterwards.
TEST(TrayWithALatePanel, WithoutANotificationServerABalloonIsTheTooltipForItsTime) {
    ASSERT_EQ(sessionServices, nullptr) << "run with --panel-later";
    TestSessionServices panel(TestSessionServices::Served::PanelOnly);
    QWidget form;
    QPixmap picture(22, 22);
    picture.fill(Qt::darkCyan);
    auto* icon = new TTrayIcon(&form);
    icon->SetIcon(QIcon(picture));
    icon->SetTipHelp(QStringLiteral("before"));
    std::vector<QString> log;
    icon->SetOnBalloonShow([&](TTrayIcon*) { log.push_back(QStringLiteral("balloon shown")); });
    icon->SetOnBalloonTimeout([&](TTrayIcon*) { log.push_back(QStringLiteral("balloon timed out")); });
    ASSERT_NO_THROW(icon->SetVisible(true));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !panel.watcher().registeredStatusNotifierItems().isEmpty(); }, kWaitMs));
    const QString item = panel.watcher().registeredStatusNotifierItems().back();
    ASSERT_TRUE(QTest::qWaitFor([&] { return testing::itemTooltipTitle(item) == QStringLiteral("before"); },
                                kWaitMs));

    icon->ShowBalloon(TBalloonInfoIconFlag::biifInfo, QStringLiteral("ヴェクサ"),
                      QStringLiteral("開始されました。"), 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return testing::itemTooltipTitle(item) == QStringLiteral("ヴェクサ\n開始されました。"); },
        kWaitMs))
        << testing::itemTooltipTitle(item).value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_EQ(testing::itemProperty(item, QStringLiteral("Status")), QStringLiteral("Active"));
    icon->SetTipHelp(QStringLiteral("after"));
    EXPECT_EQ(testing::itemTooltipTitle(item), QStringLiteral("ヴェクサ\n開始されました。"))
        << "the balloon left the tooltip before its time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 2; }, kWaitMs));
    EXPECT_EQ(log,
              (std::vector<QString>{QStringLiteral("balloon shown"), QStringLiteral("balloon timed out")}));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return testing::itemTooltipTitle(item) == QStringLiteral("after"); }, kWaitMs));

    // A balloon hidden before its time gives the tooltip back at once.
    icon->ShowBalloon(TBalloonInfoIconFlag::biifWarning, QStringLiteral("title"), QString(), 30);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return testing::itemTooltipTitle(item) == QStringLiteral("title"); }, kWaitMs));
    icon->HideBalloon();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return testing::itemTooltipTitle(item) == QStringLiteral("after"); }, kWaitMs));
    EXPECT_TRUE(panel.notifications().shown().empty());
    delete icon;
}

} // namespace
} // namespace vexa

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "run this test under dbus-run-session\n");
        return 1;
    }
    // Qt's tray speaks StatusNotifierItem through the generic Unix theme, which the xcb platform
    // uses on a desktop it does not know; the offscreen platform has no tray at all.
    vexa::testing::XvfbServer display;
    qputenv("DISPLAY", QByteArray::fromStdString(display.displayName()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    for (const char* variable : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "QT_QPA_PLATFORMTHEME"}) {
        qunsetenv(variable);
    }
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("vexa")); // as the program names itself
    ::testing::InitGoogleTest(&argc, argv);
    // Before the first tray icon: Qt looks for a watcher once per process.
    std::optional<vexa::testing::TestSessionServices> services;
    if (!QCoreApplication::arguments().contains(QStringLiteral("--panel-later"))) {
        services.emplace();
        vexa::sessionServices = &*services;
    }
    const int result = RUN_ALL_TESTS();
    vexa::sessionServices = nullptr;
    return result;
}
