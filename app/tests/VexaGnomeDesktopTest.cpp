// vexa, the desktop program, on GNOME's Wayland session (Qt's Wayland platform): its start balloon
// as a GNOME notification without any tray, and, with the AppIndicator extension, the person at
// the screen in charge of sharing it: a Cancel stops the service and no request asks again until
// the tray menu's start; a stop from the screen-sharing indicator stops the service and the next
// start asks again.
#include "ChildProcess.h"
#include "DesktopSession.h"
#include "GnomeShareDialog.h"
#include "NotificationMonitor.h"
#include "RawHttpClient.h"
#include "StatusNotifierItemClient.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vexa {
namespace {

using testing::ChildProcess;
using testing::kDialogWait;
using testing::MutterRemoteDesktop;
using testing::NotificationMonitor;
using testing::Notified;

constexpr int kWaitMs = 20000;
constexpr std::uint32_t kEscape = 0xff1b;

std::string computerName() {
    char name[128] = {};
    (void)::gethostname(name, sizeof name - 1);
    return name;
}

MutterRemoteDesktop* hands = nullptr;

class VexaOnGnome : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hands = new MutterRemoteDesktop();
        hands->typeKey(kEscape); // out of the overview, onto the desktop
    }
    static void TearDownTestSuite() {
        delete hands;
        hands = nullptr;
    }
    static std::string tray() {
        const char* value = std::getenv("VEXA_GNOME_TRAY");
        return value == nullptr ? std::string() : value;
    }
    /// vexa /p:0 /s on Qt's Wayland platform, with its state in a folder of its own.
    std::unique_ptr<ChildProcess> startVexa(const std::string& stateName) {
        const char* sessionFolder = std::getenv("VEXA_GNOME_ROOT");
        EXPECT_NE(sessionFolder, nullptr) << "run by tests/gnome/gnome-session";
        state_ = std::filesystem::path(sessionFolder != nullptr ? sessionFolder : "/tmp") / stateName;
        return std::make_unique<ChildProcess>(VEXA_PATH, std::vector<std::string>{"/p:0", "/s"},
                                              std::map<std::string, std::string>{
                                                  {"QT_QPA_PLATFORM", "wayland"},
                                                  {"LANG", "C.UTF-8"},
                                                  {"VEXA_SCREEN", ""},
                                                  {"XDG_STATE_HOME", state_.string()},
                                              },
                                              ChildProcess::Output::Inherited);
    }
    static std::uint16_t waitForPort(pid_t pid) {
        std::vector<std::uint16_t> ports;
        const bool listening =
            QTest::qWaitFor([&] { return !(ports = testing::listeningTcpPorts(pid)).empty(); }, kWaitMs);
        return listening ? ports.front() : 0;
    }
    static bool serviceStops(pid_t pid) {
        return QTest::qWaitFor([&] { return testing::listeningTcpPorts(pid).empty(); }, kWaitMs);
    }
    std::filesystem::path token() const { return state_ / "vexa" / "screencast-restore-token"; }

    std::filesystem::path state_;
};

TEST_F(VexaOnGnome, TheStartBalloonIsAGnomeNotificationWithoutATray) {
    if (!tray().empty()) {
        GTEST_SKIP() << "for stock GNOME, without a tray";
    }
    NotificationMonitor monitor;
    auto vexa = startVexa("vexa-stock-state");
    const std::uint16_t port = waitForPort(vexa->pid());
    ASSERT_NE(port, 0) << "the service did not start";
    const std::vector<Notified> shown = monitor.waitFor(1, std::chrono::milliseconds(kWaitMs));
    ASSERT_GE(shown.size(), 1u) << "no notification without a tray";
    // The system picked the port, so the balloon names it on a line of its own.
    EXPECT_EQ(shown[0].body, computerName() + " - 開始されました。\nポート番号 " + std::to_string(port));
    EXPECT_EQ(shown[0].appIcon, "dialog-information");
    EXPECT_EQ(shown[0].desktopEntry, "vexa");
    // The share dialog the start opened is refused: the service stops and a second notification
    // says why.
    const std::optional<testing::ShareDialog> dialog = testing::waitForShareDialog(*hands);
    ASSERT_TRUE(dialog) << "no share dialog";
    ASSERT_TRUE(testing::refuseSharing(*hands, *dialog));
    EXPECT_TRUE(serviceStops(vexa->pid())) << "the service still runs after the refusal";
    const std::vector<Notified> after = monitor.waitFor(2, std::chrono::milliseconds(kWaitMs));
    ASSERT_GE(after.size(), 2u);
    EXPECT_NE(after[1].body.find("The desktop did not allow sharing the screen"), std::string::npos)
        << after[1].body;
    EXPECT_EQ(after[1].appIcon, "dialog-warning");
    EXPECT_EQ(after[1].desktopEntry, "vexa");
    vexa->signal(SIGTERM);
    EXPECT_EQ(vexa->wait(), 0);
}

/// The item of vexa's icon on the AppIndicator extension's watcher: its bus name.
QString vexaItem() {
    QString item;
    const bool registered = QTest::qWaitFor(
        [&] {
            QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                   QStringLiteral("/StatusNotifierWatcher"),
                                   QStringLiteral("org.kde.StatusNotifierWatcher"));
            const QStringList items = watcher.property("RegisteredStatusNotifierItems").toStringList();
            if (!items.isEmpty()) {
                // The extension lists an item as its bus name and path: ":1.30@/StatusNotifierItem".
                item = items.last().section(QLatin1Char('@'), 0, 0).section(QLatin1Char('/'), 0, 0);
            }
            return !item.isEmpty();
        },
        kWaitMs);
    return registered ? item : QString();
}

/// Clicks the icon's menu entry whose label starts with `prefix`, as the panel does.
bool clickMenu(const QString& item, const QString& label) {
    for (const testing::ExportedMenuEntry& entry : testing::exportedMenu(item)) {
        if (entry.label.contains(label) && entry.enabled) {
            return testing::clickExportedMenuEntry(item, entry.id);
        }
    }
    return false;
}

TEST_F(VexaOnGnome, TheTrayMenusStartAsksAgainAfterACancelAndAfterAStopFromTheIndicator) {
    if (tray() != "appindicator") {
        GTEST_SKIP() << "needs the AppIndicator extension";
    }
    int argc = 1;
    char name[] = "vexa_gnome_desktop";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv); // for Qt's D-Bus calls to the icon

    auto vexa = startVexa("vexa-tray-state");
    const std::uint16_t port = waitForPort(vexa->pid());
    ASSERT_NE(port, 0) << "the service did not start";
    const QString item = vexaItem();
    ASSERT_FALSE(item.isEmpty()) << "no icon on the AppIndicator extension";

    // Cancel: the service stops, and no request can ask again.
    std::optional<testing::ShareDialog> dialog = testing::waitForShareDialog(*hands);
    ASSERT_TRUE(dialog) << "no share dialog at the start";
    ASSERT_TRUE(testing::refuseSharing(*hands, *dialog));
    ASSERT_TRUE(serviceStops(vexa->pid())) << "the service still runs after the refusal";
    const QString stopped =
        QStringLiteral("停止 - %1 - ヴェクサ").arg(QString::fromStdString(computerName()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return testing::itemTooltipTitle(item) == stopped; }, kWaitMs));
    for (int request = 0; request < 5; ++request) {
        EXPECT_TRUE(testing::listeningTcpPorts(vexa->pid()).empty());
    }
    EXPECT_FALSE(testing::shareDialogAppears(*hands, std::chrono::seconds(2))) << "a second dialog";

    // The person starts it again from the tray: asked again, allowed, served.
    ASSERT_TRUE(clickMenu(item, QStringLiteral("開始"))) << "no enabled 開始 in the icon's menu";
    dialog = testing::waitForShareDialog(*hands);
    ASSERT_TRUE(dialog) << "開始 did not ask";
    ASSERT_TRUE(testing::allowSharing(*hands, *dialog));
    ASSERT_EQ(waitForPort(vexa->pid()), port);
    testing::RawResponse picture;
    const auto deadline = std::chrono::steady_clock::now() + kDialogWait;
    do {
        picture = testing::httpGet(port, "/capture?z=10");
    } while (picture.statusLine != "HTTP/1.1 200 OK" && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(picture.statusLine, "HTTP/1.1 200 OK") << picture.body;
    ASSERT_TRUE(std::filesystem::exists(token())) << "no restore token kept";

    // The screen-sharing indicator's stop: the service stops, the consent is forgotten, and the
    // next start from the tray asks again.
    // The indicator stops every sharing, the test's own remote desktop too: it is made anew.
    EXPECT_GE(testing::stopSharingFromTheDesktop(), 1u);
    delete hands;
    hands = new MutterRemoteDesktop();
    EXPECT_TRUE(serviceStops(vexa->pid())) << "the service still runs after the desktop's stop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return testing::itemTooltipTitle(item) == stopped; }, kWaitMs));
    EXPECT_FALSE(std::filesystem::exists(token())) << "the kept consent outlived the stop";
    ASSERT_TRUE(clickMenu(item, QStringLiteral("開始")));
    dialog = testing::waitForShareDialog(*hands);
    EXPECT_TRUE(dialog) << "the start after the desktop's stop did not ask";
    if (dialog) {
        EXPECT_TRUE(testing::refuseSharing(*hands, *dialog));
    }
    vexa->signal(SIGTERM);
    EXPECT_EQ(vexa->wait(), 0);
}

} // namespace
} // namespace vexa
