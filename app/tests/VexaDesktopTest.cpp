// vexa as a user runs it: a real process on a private Xvfb and a private session bus (the test
// runs under dbus-run-session), with our own StatusNotifierWatcher and notification server as the
// panel, and a private runtime directory for the single-instance marker. The panel is there before
// the program, or (VexaLatePanel) comes after it or never.
#include "ChildProcess.h"
#include "DesktopSession.h"
#include "FormPlatform.h"
#include "QStringPrinting.h"
#include "RawHttpClient.h"
#include "StatusNotifierItemClient.h"
#include "TFileVerInfo.h"
#include "TestSessionServices.h"
#include "XvfbServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::DisplayClient;

constexpr int kWaitMs = 10000;
constexpr xcb_keysym_t kKeyX = 0x78;
constexpr xcb_keysym_t kKeyReturn = 0xff0d;
const std::string kTitle = "ヴェクサ";

testing::TestSessionServices* sessionServices = nullptr;
testing::XvfbServer* display = nullptr;

class VexaDesktop : public ::testing::Test {
protected:
    /// The panel runs before every program of the suite starts.
    static void SetUpTestSuite() { sessionServices = new testing::TestSessionServices; }
    static void TearDownTestSuite() {
        delete sessionServices;
        sessionServices = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(runtime.isValid()); }

    /// vexa with `arguments` in this test's session, with `extra` in its environment.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> environment{{"DISPLAY", display->displayName()},
                                                       {"QT_QPA_PLATFORM", "xcb"},
                                                       {"XDG_RUNTIME_DIR", runtime.path().toStdString()}};
        environment.insert(extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(VEXA_PATH, arguments, environment);
    }

    QStringList items() { return sessionServices->watcher().registeredStatusNotifierItems(); }

    /// Waits for the item count to pass `before`; returns the newest item, or "" on time-out.
    QString waitForNewItem(qsizetype before) {
        if (!QTest::qWaitFor([&] { return items().size() > before; }, kWaitMs)) {
            return {};
        }
        return items().last();
    }

    /// The viewable top-level windows titled `title` (all of them for an empty title).
    std::vector<DisplayClient::Window> windowsTitled(const std::string& title) {
        std::vector<DisplayClient::Window> found;
        for (const auto& window : x.viewableWindows()) {
            if (!window.overrideRedirect && (title.empty() || window.title == title)) {
                found.push_back(window);
            }
        }
        return found;
    }

    /// Waits for a viewable window titled `title` (a menu when `title` is null).
    std::optional<DisplayClient::Window> waitForWindow(const char* title) {
        std::optional<DisplayClient::Window> found;
        // On time-out `found` stays empty, which the callers check.
        (void)QTest::qWaitFor(
            [&] {
                for (const auto& window : x.viewableWindows()) {
                    if (title == nullptr ? window.overrideRedirect : window.title == title) {
                        found = window;
                    }
                }
                return found.has_value();
            },
            kWaitMs);
        return found;
    }

    /// Waits until the keyboard focus is on `window`. Qt hands a key event to the window it last
    /// heard had the focus, whichever window it was sent to: a key sent to a box that has been
    /// mapped but not yet focused goes to the window that owns it, which the box blocks.
    bool waitForFocus(xcb_window_t window) {
        return QTest::qWaitFor([&] { return x.hasInputFocus(window); }, kWaitMs);
    }

    /// Waits until the item's tooltip says the service runs (the service starts after the icon is
    /// added, once the capture environment is settled); on a port the system picked ("/p:0") the
    /// tooltip names it.
    bool waitUntilRunning(const QString& item, bool onPickedPort = true) {
        const QRegularExpression running(
            QStringLiteral("^実行中 - %1 - ヴェクサ%2$")
                .arg(QRegularExpression::escape(QString::fromStdString(hostComputerName())),
                     onPickedPort ? QStringLiteral(" - ポート番号 [1-9][0-9]*") : QString()));
        return QTest::qWaitFor(
            [&] { return running.match(testing::itemTooltipTitle(item).value_or(QString())).hasMatch(); },
            kWaitMs);
    }

    /// The start's balloon text on `port`, which the system picked.
    static QString startedOn(std::uint16_t port) {
        return QString::fromStdString(hostComputerName()) +
               QStringLiteral(" - 開始されました。\nポート番号 ") + QString::number(port);
    }

    /// The port the running service of `copy` took: started with "/p:0", it listens on the one
    /// port the system picked.
    static std::uint16_t servicePort(const ChildProcess& copy) {
        const std::vector<std::uint16_t> ports = testing::listeningTcpPorts(copy.pid());
        if (ports.size() != 1) {
            throw std::runtime_error("the program listens on " + std::to_string(ports.size()) + " TCP ports");
        }
        return ports.front();
    }

    bool serviceGone(const QString& item) {
        return QTest::qWaitFor(
            [&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(item).value(); },
            kWaitMs);
    }

    /// Waits until `copy` listens on the one port of its service; 0 on time-out.
    static std::uint16_t waitForService(const ChildProcess& copy) {
        std::vector<std::uint16_t> ports;
        (void)QTest::qWaitFor(
            [&] {
                ports = testing::listeningTcpPorts(copy.pid());
                return !ports.empty();
            },
            kWaitMs);
        return ports.size() == 1 ? ports.front() : 0;
    }

    QTemporaryDir runtime;
    DisplayClient x{display->displayName()};
};

TEST_F(VexaDesktop, StartsHiddenServesOneCopyOpensFromThePanelAndExitsWhenConfirmed) {
    const qsizetype before = items().size();
    const std::size_t balloonsBefore = sessionServices->notifications().shown().size();
    auto first = start({"/p:0", "/s"});

    const QString item = waitForNewItem(before);
    ASSERT_FALSE(item.isEmpty()) << "no icon registered: " << first->readError();
    ASSERT_TRUE(waitUntilRunning(item))
        << "tooltip " << testing::itemTooltipTitle(item).value_or("(none)").toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sessionServices->notifications().shown().size() > balloonsBefore; }, kWaitMs));
    const auto balloon = sessionServices->notifications().shown().back();
    const std::uint16_t port = servicePort(*first);
    EXPECT_EQ(balloon.summary, QString::fromStdString(kTitle));
    EXPECT_EQ(balloon.body, startedOn(port));
    EXPECT_TRUE(windowsTitled("").empty()) << "a window was mapped at a hidden start";

    const testing::RawResponse capture = testing::httpGet(port, "/capture?z=25");
    EXPECT_EQ(capture.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(capture.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(capture.header("Server"), serverSoftwareOf(VEXA_PATH));
    EXPECT_EQ(capture.header("Server"), "Vexa/" VEXA_VERSION);

    // A second copy ends at once, whatever its arguments, and adds no icon.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"/p:1", "/s"}}) {
        auto second = start(arguments);
        ASSERT_TRUE(testing::endsWithin(second->pid(), 5s)) << "a second copy kept running";
        EXPECT_EQ(second->wait(), 0);
    }
    EXPECT_EQ(items().size(), before + 1);
    EXPECT_TRUE(windowsTitled("").empty()) << "a second copy showed the hidden window";
    EXPECT_EQ(testing::httpGet(port, "/").statusLine, "HTTP/1.1 200 OK");

    // The panel's activation opens the window; a second copy then leaves it shown.
    ASSERT_TRUE(testing::callItem(item, QStringLiteral("Activate")));
    ASSERT_TRUE(waitForWindow(kTitle.c_str())) << "Activate did not open the window";
    auto third = start({});
    ASSERT_TRUE(testing::endsWithin(third->pid(), 5s));
    EXPECT_EQ(third->wait(), 0);
    EXPECT_EQ(windowsTitled(kTitle).size(), 1u);

    // Exit from the icon's menu, confirmed with Return: the service stops, the program ends.
    ASSERT_TRUE(testing::callItem(item, QStringLiteral("ContextMenu")));
    const auto menu = waitForWindow(nullptr);
    ASSERT_TRUE(menu) << "the popup menu did not open";
    x.typeKey(menu->id, kKeyX);
    const auto question = waitForWindow("情報");
    ASSERT_TRUE(question) << "Exit did not ask";
    EXPECT_TRUE(first->pid() > 0);
    ASSERT_TRUE(waitForFocus(question->id)) << "the question did not take the keyboard";
    x.typeKey(question->id, kKeyReturn);
    ASSERT_TRUE(testing::endsWithin(first->pid(), std::chrono::milliseconds(kWaitMs)))
        << "Exit did not end it";
    EXPECT_EQ(first->wait(), 0) << first->readError();
    EXPECT_TRUE(serviceGone(item)) << "the icon stayed";
    EXPECT_THROW(testing::httpGet(port, "/"), std::runtime_error) << "the service outlived the program";
}

TEST_F(VexaDesktop, PanelsThatShowTheMenuThemselvesGetItOverDBusMenuAndItsEntriesAct) {
    const qsizetype before = items().size();
    auto copy = start({"/p:0", "/s"});
    const QString item = waitForNewItem(before);
    ASSERT_FALSE(item.isEmpty()) << "no icon registered: " << copy->readError();
    ASSERT_TRUE(waitUntilRunning(item));
    EXPECT_EQ(testing::itemProperty(item, QStringLiteral("Title")), QString::fromStdString(kTitle));

    const QString host = QString::fromStdString(hostComputerName());
    struct Shown {
        QString label;
        bool enabled;
        bool operator==(const Shown&) const = default;
    };
    const auto shownEntries = [&] {
        std::vector<Shown> shown;
        for (const testing::ExportedMenuEntry& entry : testing::exportedMenu(item)) {
            if (!entry.separator && entry.visible) {
                shown.push_back({entry.label, entry.enabled});
            }
        }
        return shown;
    };
    const auto entryId = [&](const QString& label) {
        for (const testing::ExportedMenuEntry& entry : testing::exportedMenu(item)) {
            if (entry.label == label) {
                return entry.id;
            }
        }
        return -1;
    };
    const QString open = QStringLiteral("開く(_M)");
    const QString stop = host + QStringLiteral(" - 停止(_P)");
    const QString begin = host + QStringLiteral(" - 開始(_S)");
    const QString exit = QStringLiteral("終了(_X)");
    EXPECT_EQ(shownEntries(), (std::vector<Shown>{{open, true}, {stop, true}, {begin, false}, {exit, true}}));

    // "clicked" on the entries: the service stops and starts again, as from the popup menu.
    const QString stoppedTip = QStringLiteral("停止 - %1 - ヴェクサ").arg(host);
    ASSERT_TRUE(testing::clickExportedMenuEntry(item, entryId(stop)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return testing::itemTooltipTitle(item) == stoppedTip; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return shownEntries() ==
                   std::vector<Shown>{{open, true}, {stop, false}, {begin, true}, {exit, true}};
        },
        kWaitMs))
        << "the exported entries do not follow the actions' states";
    ASSERT_TRUE(testing::clickExportedMenuEntry(item, entryId(begin)));
    EXPECT_TRUE(waitUntilRunning(item, false)) << "started again on the port the field shows";

    // Exit asks first; confirmed, the program ends.
    ASSERT_TRUE(testing::clickExportedMenuEntry(item, entryId(exit)));
    const auto question = waitForWindow("情報");
    ASSERT_TRUE(question) << "Exit did not ask";
    ASSERT_TRUE(waitForFocus(question->id)) << "the question did not take the keyboard";
    x.typeKey(question->id, kKeyReturn);
    ASSERT_TRUE(testing::endsWithin(copy->pid(), std::chrono::milliseconds(kWaitMs)))
        << "Exit did not end it";
    EXPECT_EQ(copy->wait(), 0) << copy->readError();
}

TEST_F(VexaDesktop, AfterTheFirstCopyEndsANewCopyIsTheFirstAndTheSessionEndStopsIt) {
    for (int round = 0; round < 2; ++round) {
        const qsizetype before = items().size();
        auto copy = start({"/p:0", "/s"});
        const QString item = waitForNewItem(before);
        ASSERT_FALSE(item.isEmpty()) << "round " << round << ": " << copy->readError();
        ASSERT_TRUE(waitUntilRunning(item)) << "round " << round;
        EXPECT_EQ(testing::httpGet(servicePort(*copy), "/").statusLine, "HTTP/1.1 200 OK");
        // The end of the session: never refused, the service stops with the program.
        copy->signal(SIGTERM);
        ASSERT_TRUE(testing::endsWithin(copy->pid(), std::chrono::milliseconds(kWaitMs)));
        EXPECT_EQ(copy->wait(), 0);
        EXPECT_TRUE(serviceGone(item));
    }
}

TEST_F(VexaDesktop, AMarkerAndSocketLeftByAKilledCopyDoNotBlockANewStart) {
    const qsizetype before = items().size();
    {
        auto killed = start({"/p:0", "/s"});
        const QString item = waitForNewItem(before);
        ASSERT_FALSE(item.isEmpty());
        // Running means the creation is over and the window takes foreground requests.
        ASSERT_TRUE(waitUntilRunning(item));
        killed->signal(SIGKILL);
        killed->wait();
    }
    ASSERT_TRUE(QFile::exists(runtime.filePath(QStringLiteral("TfrmVexaForm.socket"))));
    auto next = start({"/p:0", "/s"});
    const QString item = waitForNewItem(before + 1);
    ASSERT_FALSE(item.isEmpty()) << next->readError();
    ASSERT_TRUE(waitUntilRunning(item));
    EXPECT_EQ(testing::httpGet(servicePort(*next), "/").statusLine, "HTTP/1.1 200 OK");
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait(), 0);
}

/// The program starts before the panel (at login, a panel registers a moment after the programs
/// that autostart), on a bus that starts nothing on demand, so that no panel or notification server
/// is there until the test makes one.
class VexaLatePanel : public VexaDesktop {
protected:
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}
    void TearDown() override {
        sessionServices = nullptr;
        panel.reset();
    }

    /// The panel and, unless `served` says otherwise, the notification server register on the bus.
    void panelAppears(testing::TestSessionServices::Served served =
                          testing::TestSessionServices::Served::PanelAndNotifications) {
        panel = std::make_unique<testing::TestSessionServices>(served);
        sessionServices = panel.get();
    }

    /// Ends `copy` as the session's end does.
    static ::testing::AssertionResult ends(ChildProcess& copy) {
        copy.signal(SIGTERM);
        if (!testing::endsWithin(copy.pid(), std::chrono::milliseconds(kWaitMs))) {
            return ::testing::AssertionFailure() << "SIGTERM did not end it";
        }
        const int code = copy.wait();
        return code == 0 ? ::testing::AssertionSuccess()
                         : ::testing::AssertionFailure() << "exit code " << code;
    }

    std::unique_ptr<testing::TestSessionServices> panel;
};

TEST_F(VexaLatePanel, APanelThatComesAMomentLaterGetsTheIconWhileTheHiddenStartStaysHidden) {
    auto copy = start({"/p:0", "/s"});
    // The command line is carried out before any panel is there: the service listens.
    const std::uint16_t port = waitForService(*copy);
    ASSERT_NE(port, 0) << copy->readError();
    EXPECT_EQ(testing::httpGet(port, "/").statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(windowsTitled("").empty()) << "a window or message appeared while waiting for the panel";

    panelAppears();
    const QString item = waitForNewItem(0);
    ASSERT_FALSE(item.isEmpty()) << "no icon registered when the panel came";
    ASSERT_TRUE(waitUntilRunning(item))
        << "tooltip " << testing::itemTooltipTitle(item).value_or("(none)").toStdString();
    EXPECT_EQ(testing::itemProperty(item, QStringLiteral("Title")), QString::fromStdString(kTitle));
    // The start's balloon was asked for a moment ago: it is still due, and shown now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->notifications().shown().empty(); }, kWaitMs))
        << "the start balloon that waited for the panel never came";
    EXPECT_EQ(panel->notifications().shown().back().body, startedOn(port));
    EXPECT_TRUE(windowsTitled("").empty()) << "a window or message appeared when the panel came";

    // The icon is the program's: the panel's activation opens the window.
    ASSERT_TRUE(testing::callItem(item, QStringLiteral("Activate")));
    EXPECT_TRUE(waitForWindow(kTitle.c_str())) << "Activate did not open the window";
    EXPECT_TRUE(ends(*copy));
}

// A panel without a notification server (Xfce without xfce4-notifyd, minimal desktops): the start
// balloon's title and text are in the item's tooltip for the balloon's time, the item keeps its
// picture (no attention state that would swap it), and the running tooltip comes back after.
TEST_F(VexaLatePanel, WithoutANotificationServerTheStartBalloonIsReadInTheTooltip) {
    auto copy = start({"/p:0", "/s"});
    const std::uint16_t port = waitForService(*copy);
    ASSERT_NE(port, 0) << copy->readError();
    panelAppears(testing::TestSessionServices::Served::PanelOnly);
    ASSERT_FALSE(QDBusConnection::sessionBus()
                     .interface()
                     ->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))
                     .value());
    const QString item = waitForNewItem(0);
    ASSERT_FALSE(item.isEmpty()) << "no icon registered when the panel came";

    const QString balloon = QString::fromStdString(kTitle) + QStringLiteral("\n") + startedOn(port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return testing::itemTooltipTitle(item) == balloon; }, kWaitMs))
        << "tooltip " << testing::itemTooltipTitle(item).value_or("(none)").toStdString();
    EXPECT_EQ(testing::itemProperty(item, QStringLiteral("Status")), QStringLiteral("Active"));
    // The balloon's 10 s end with the running tooltip.
    EXPECT_TRUE(QTest::qWaitFor([&] { return testing::itemTooltipTitle(item) != balloon; }, 2 * kWaitMs));
    EXPECT_TRUE(waitUntilRunning(item))
        << "tooltip " << testing::itemTooltipTitle(item).value_or("(none)").toStdString();
    EXPECT_TRUE(windowsTitled("").empty()) << "a window or message appeared";
    EXPECT_TRUE(ends(*copy));
}

// A notification server runs, but no panel ever comes (GNOME without a tray extension): the start
// balloon goes to the server all the same, named with the program's desktop entry, and the missing
// area is reported when the wait ends.
TEST_F(VexaLatePanel, WithoutAPanelWithinTheWaitTheErrorAndTheWindowAppearAndTheServiceRuns) {
    panelAppears(testing::TestSessionServices::Served::NotificationsOnly);
    ASSERT_FALSE(QDBusConnection::sessionBus()
                     .interface()
                     ->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"))
                     .value());
    auto copy = start({"/p:0", "/s"}, {{kTrayAreaWaitVariable, "1000"}});
    const std::uint16_t port = waitForService(*copy);
    ASSERT_NE(port, 0) << copy->readError();

    // The error report of a refused icon (under the application's title), then the window.
    const auto report = waitForWindow(kTitle.c_str());
    ASSERT_TRUE(report) << "no error report when the wait ended";
    EXPECT_EQ(windowsTitled("").size(), 1u) << "the window came before the report was answered";
    x.typeKey(report->id, kKeyReturn);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto shown = windowsTitled(kTitle);
            return shown.size() == 1 && shown.front().id != report->id;
        },
        kWaitMs))
        << "the window did not appear after the report";
    // The service the command line started keeps running.
    EXPECT_EQ(testing::httpGet(port, "/").statusLine, "HTTP/1.1 200 OK");
    const auto shown = panel->notifications().shown();
    ASSERT_EQ(shown.size(), 1u) << "the start balloon did not reach the notification server";
    EXPECT_EQ(shown[0].body, startedOn(port));
    EXPECT_EQ(shown[0].appIcon, QStringLiteral("dialog-information"));
    EXPECT_EQ(shown[0].hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vexa"));
    EXPECT_TRUE(ends(*copy));
}

} // namespace
} // namespace vexa

int main(int argc, char** argv) { return vexa::testing::runTestsOnPrivateDisplay(argc, argv, vexa::display); }
