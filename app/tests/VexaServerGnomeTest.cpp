// vexa-server on GNOME: a real process reading the screen of a headless gnome-shell through
// xdg-desktop-portal-gnome, mutter's screen cast and PipeWire, answering GNOME's share dialog as a
// user would, and compared with a picture of the screen that mutter gives the test directly.
#include "GnomeShareDialog.h"
#include "JpegDecode.h"
#include "MutterRemoteDesktop.h"
#include "RawHttpClient.h"
#include "ServerProcess.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

namespace vexa {
namespace {

using testing::allowSharing;
using testing::httpGet;
using testing::kDialogWait;
using testing::MutterFrame;
using testing::MutterRemoteDesktop;
using testing::RawResponse;

constexpr const char* kOk = "HTTP/1.1 200 OK";
constexpr const char* kFailed = "HTTP/1.1 500 Internal Server Error";
constexpr const char* kUnavailable = "HTTP/1.1 503 Service Unavailable";
constexpr std::uint32_t kEscape = 0xff1b;
/// The mean difference per channel below which two pictures of the screen are the same (JPEG's
/// losses stay well under it; a dialog or a missing desktop make far more).
constexpr double kSamePicture = 6;

/// vexa-server --screen portal with its state in `stateFolder`, stopped cleanly at the end.
class GnomeServer {
public:
    explicit GnomeServer(const std::filesystem::path& stateFolder)
        : server_(VEXA_SERVER_PATH, {"--screen", "portal", "--port", "0"},
                  {{"LANG", "C.UTF-8"}, {"XDG_STATE_HOME", stateFolder.string()}, {"VEXA_SCREEN", ""}}) {}
    ~GnomeServer() {
        server_.process().signal(SIGTERM);
        server_.process().wait();
    }
    GnomeServer(const GnomeServer&) = delete;
    GnomeServer& operator=(const GnomeServer&) = delete;

    std::uint16_t port() const { return server_.port(); }
    const std::string& startLine() const { return server_.startLine(); }

private:
    testing::ServerProcess server_;
};

/// The mean difference per channel between vexa's picture and mutter's, over a grid of points
/// away from the top bar (its clock may tick between the two).
double meanDifference(const testing::DecodedJpeg& ours, const MutterFrame& mutters) {
    double total = 0;
    int count = 0;
    for (int y = 40; y < mutters.height; y += 16) {
        for (int x = 0; x < mutters.width; x += 16) {
            const std::vector<int> a =
                ours.at(x * ours.width / mutters.width, y * ours.height / mutters.height);
            const std::vector<int> b = mutters.at(x, y);
            for (int channel = 0; channel < 3; ++channel) {
                total += std::abs(a[channel] - b[channel]);
                ++count;
            }
        }
    }
    return total / count;
}

MutterRemoteDesktop* hands = nullptr;

class VexaServerOnGnome : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hands = new MutterRemoteDesktop();
        hands->typeKey(kEscape); // out of the overview, onto the desktop
    }
    static void TearDownTestSuite() {
        delete hands;
        hands = nullptr;
    }
};

/// vexa's picture at `target` and mutter's, once they agree (the screen may still be settling), or
/// the last pair within kDialogWait.
std::pair<testing::DecodedJpeg, double> agreeingPicture(std::uint16_t port, const std::string& target) {
    const auto deadline = std::chrono::steady_clock::now() + kDialogWait;
    testing::DecodedJpeg ours;
    double difference = 255;
    do {
        const RawResponse response = httpGet(port, target);
        if (response.statusLine != kOk) {
            continue;
        }
        ours = testing::decodeJpeg(response.body);
        difference = meanDifference(ours, hands->newestFrame());
    } while (difference > kSamePicture && std::chrono::steady_clock::now() < deadline);
    return {ours, difference};
}

TEST_F(VexaServerOnGnome, SharesTheDesktopOnceAllowedAndAgainAfterARestartWithoutAsking) {
    const char* sessionFolder = std::getenv("VEXA_GNOME_ROOT");
    ASSERT_NE(sessionFolder, nullptr) << "run by tests/gnome/gnome-session";
    const std::filesystem::path state = std::filesystem::path(sessionFolder) / "vexa-state";
    {
        GnomeServer server(state);
        ASSERT_NE(server.port(), 0) << server.startLine();
        // GNOME asks the user; until then a capture says so.
        const RawResponse waiting = httpGet(server.port(), "/capture");
        EXPECT_EQ(waiting.statusLine, kFailed);
        EXPECT_NE(waiting.body.find("Waiting for the desktop to allow sharing the screen"), std::string::npos)
            << waiting.body;

        const std::optional<testing::ShareDialog> dialog = testing::waitForShareDialog(*hands);
        ASSERT_TRUE(dialog) << "no share dialog on the screen";
        ASSERT_TRUE(allowSharing(*hands, *dialog)) << "the dialog did not take the answer";

        const auto [whole, difference] = agreeingPicture(server.port(), "/capture");
        EXPECT_EQ(whole.width, 1366);
        EXPECT_EQ(whole.height, 768);
        EXPECT_LT(difference, kSamePicture) << "vexa's picture is not the desktop mutter shows";
        EXPECT_LT(whole.at(300, 10)[0], 40) << "the top bar is black";
        EXPECT_GT(whole.at(300, 400)[1], 40) << "the wallpaper is not";

        const auto [half, halfDifference] = agreeingPicture(server.port(), "/capture?z=50");
        EXPECT_EQ(half.width, 683);
        EXPECT_EQ(half.height, 384);
        EXPECT_LT(halfDifference, kSamePicture);
    }
    EXPECT_TRUE(std::filesystem::exists(state / "vexa" / "screencast-restore-token"))
        << "no restore token kept";

    // A new process restores the permission with its token: the first picture comes without a dialog.
    GnomeServer again(state);
    ASSERT_NE(again.port(), 0) << again.startLine();
    const auto started = std::chrono::steady_clock::now();
    RawResponse first;
    do {
        first = httpGet(again.port(), "/capture");
    } while (first.statusLine != kOk &&
             std::chrono::steady_clock::now() - started < std::chrono::seconds(10));
    ASSERT_EQ(first.statusLine, kOk) << first.body;
    std::cout << "first picture after the restart in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       started)
                     .count()
              << " ms\n";
    const auto [restored, restoredDifference] = agreeingPicture(again.port(), "/capture");
    EXPECT_LT(restoredDifference, kSamePicture) << "a dialog on the screen, or not the desktop";
    std::cout << "mean difference from mutter's picture: " << restoredDifference << '\n';
}

/// GETs until the answer is `status`, within kDialogWait.
RawResponse getUntil(std::uint16_t port, const std::string& status) {
    const auto deadline = std::chrono::steady_clock::now() + kDialogWait;
    RawResponse response;
    do {
        response = httpGet(port, "/capture?z=10");
    } while (response.statusLine != status && std::chrono::steady_clock::now() < deadline);
    return response;
}

// The person at the screen decides, against GNOME's own portal and shell: a stop from the
// screen-sharing indicator holds until a restart and forgets the kept consent, so the next start
// asks; a refusal holds too, with no second dialog whatever the requests; a restart asks again.
TEST_F(VexaServerOnGnome, AStopFromTheIndicatorAndACancelHoldUntilARestart) {
    const char* sessionFolder = std::getenv("VEXA_GNOME_ROOT");
    ASSERT_NE(sessionFolder, nullptr) << "run by tests/gnome/gnome-session";
    const std::filesystem::path state = std::filesystem::path(sessionFolder) / "vexa-consent-state";
    const std::filesystem::path token = state / "vexa" / "screencast-restore-token";
    {
        GnomeServer server(state);
        ASSERT_NE(server.port(), 0) << server.startLine();
        const std::optional<testing::ShareDialog> dialog = testing::waitForShareDialog(*hands);
        ASSERT_TRUE(dialog) << "no share dialog on the screen";
        ASSERT_TRUE(allowSharing(*hands, *dialog));
        ASSERT_EQ(getUntil(server.port(), kOk).statusLine, kOk);
        ASSERT_TRUE(std::filesystem::exists(token)) << "no restore token kept";

        // The indicator stops every sharing, the test's own remote desktop too: it is made anew.
        EXPECT_GE(testing::stopSharingFromTheDesktop(), 1u) << "no sharing session to stop";
        delete hands;
        hands = new MutterRemoteDesktop();
        const RawResponse stopped = getUntil(server.port(), kUnavailable);
        EXPECT_EQ(stopped.statusLine, kUnavailable);
        EXPECT_NE(stopped.body.find("the desktop stopped screen sharing"), std::string::npos) << stopped.body;
        for (int request = 0; request < 5; ++request) {
            EXPECT_EQ(httpGet(server.port(), "/capture?z=10").statusLine, kUnavailable);
        }
        EXPECT_FALSE(testing::shareDialogAppears(*hands, std::chrono::seconds(2))) << "a request asked again";
        EXPECT_FALSE(std::filesystem::exists(token)) << "the kept consent outlived the stop";
    }
    {
        // Started again, it has to ask; the person cancels this time.
        GnomeServer server(state);
        ASSERT_NE(server.port(), 0) << server.startLine();
        const std::optional<testing::ShareDialog> dialog = testing::waitForShareDialog(*hands);
        ASSERT_TRUE(dialog) << "the start after the stop did not ask";
        ASSERT_TRUE(testing::refuseSharing(*hands, *dialog)) << "Cancel did not close the dialog";
        const RawResponse refused = getUntil(server.port(), kUnavailable);
        EXPECT_EQ(refused.statusLine, kUnavailable);
        EXPECT_NE(refused.body.find("The desktop did not allow sharing the screen"), std::string::npos)
            << refused.body;
        for (int request = 0; request < 5; ++request) {
            EXPECT_EQ(httpGet(server.port(), "/capture?z=10").statusLine, kUnavailable);
        }
        EXPECT_FALSE(testing::shareDialogAppears(*hands, std::chrono::seconds(2))) << "a second dialog";
    }
    GnomeServer again(state);
    ASSERT_NE(again.port(), 0) << again.startLine();
    const std::optional<testing::ShareDialog> dialog = testing::waitForShareDialog(*hands);
    ASSERT_TRUE(dialog) << "the restart after the refusal did not ask";
    ASSERT_TRUE(allowSharing(*hands, *dialog));
    EXPECT_EQ(getUntil(again.port(), kOk).statusLine, kOk);
}

} // namespace
} // namespace vexa
