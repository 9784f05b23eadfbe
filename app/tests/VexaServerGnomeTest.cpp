// vexa-server on GNOME: a real process reading the screen of a headless gnome-shell through
// xdg-desktop-portal-gnome, mutter's screen cast and PipeWire, answering GNOME's share dialog as a
// user would, and compared with a picture of the screen that mutter gives the test directly.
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

using testing::httpGet;
using testing::MutterFrame;
using testing::MutterRemoteDesktop;
using testing::RawResponse;

constexpr const char* kOk = "HTTP/1.1 200 OK";
constexpr const char* kFailed = "HTTP/1.1 500 Internal Server Error";
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::chrono::seconds kDialogWait{20};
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

/// Where GNOME's share dialog ("Screen Share") has its parts: "Share" at the top right, pale
/// blue until a monitor is picked, the monitor's row below it in the middle of the dialog.
struct ShareDialog {
    int shareX = 0;
    int shareY = 0;
    int monitorRowX = 0;
    int monitorRowY = 0;
};

constexpr int kShareHeight = 40;

bool paleBlue(const std::vector<int>& pixel) {
    return pixel[0] > 130 && pixel[0] < 185 && pixel[1] > 170 && pixel[1] < 215 && pixel[2] > 225;
}

/// The dialog on `frame`, found by its pale "Share" button (the middle of the topmost pale blue
/// area: the ticked box below it is of the same blue), or nothing.
std::optional<ShareDialog> findShareDialog(const MutterFrame& frame) {
    int left = frame.width;
    int right = -1;
    int top = frame.height;
    int bottom = -1;
    for (int y = 40; y < frame.height && y < top + kShareHeight; y += 2) {
        for (int x = 0; x < frame.width; x += 2) {
            if (paleBlue(frame.at(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right - left < 30 || bottom - top < 15) {
        return std::nullopt;
    }
    ShareDialog dialog;
    dialog.shareX = (left + right) / 2;
    dialog.shareY = (top + bottom) / 2;
    // The dialog is centred; its monitor list starts about 150 pixels below the header bar.
    dialog.monitorRowX = frame.width / 2;
    dialog.monitorRowY = dialog.shareY + 153;
    return dialog;
}

/// "Share" has turned the full blue of a suggested action: a monitor is picked.
bool shareButtonEnabled(const MutterFrame& frame, const ShareDialog& dialog) {
    const std::vector<int> pixel = frame.at(dialog.shareX, dialog.shareY - 8);
    return pixel[0] < 100 && pixel[2] > 180;
}

/// Clicks at (x, y) until `done` holds for a picture of the screen, within kDialogWait: the first
/// click after a move can go before the shell has seen the pointer there.
template <typename Done>
bool clickUntil(int x, int y, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kDialogWait;
    while (std::chrono::steady_clock::now() < deadline) {
        hands->movePointer(x, y);
        hands->click();
        if (done(hands->frameAfter(std::chrono::milliseconds(500)))) {
            return true;
        }
    }
    return false;
}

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

        std::optional<ShareDialog> dialog;
        const auto deadline = std::chrono::steady_clock::now() + kDialogWait;
        while (!dialog && std::chrono::steady_clock::now() < deadline) {
            dialog = findShareDialog(hands->frameAfter(std::chrono::milliseconds(500)));
        }
        ASSERT_TRUE(dialog) << "no share dialog on the screen";
        ASSERT_TRUE(clickUntil(dialog->monitorRowX, dialog->monitorRowY, [&](const MutterFrame& frame) {
            return shareButtonEnabled(frame, *dialog);
        })) << "no monitor to pick";
        ASSERT_TRUE(clickUntil(dialog->shareX, dialog->shareY, [&](const MutterFrame& frame) {
            return !shareButtonEnabled(frame, *dialog);
        })) << "the dialog stayed";
        hands->parkPointer();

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

} // namespace
} // namespace vexa
