// vexa-server as a user runs it: a real process on a private Xvfb, talked to over loopback.
#include "ChildProcess.h"
#include "JpegDecode.h"
#include "RawHttpClient.h"
#include "RootPicture.h"
#include "ServerProcess.h"
#include "XvfbServer.h"

#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace vexa {
namespace {

using testing::ChildProcess;
using testing::httpGet;
using testing::RawResponse;
using testing::XvfbServer;

// Drives vexa-server processes over HTTP on a private X display, through its loss and its
// freezing, and also without a display, and checks exit codes, standard error and decoded JPEG
// pixels. The VexaServer fixture gives each test its own Xvfb and paints this picture on the root
// window: dark blue, with the lower right quarter red. RunningServer starts the process on that
// display and supplies the port for requests. The command line and test pattern tests need no
// fixture and use ChildProcess directly. Error output is compared after wait(), when the process
// has written all of it.
testing::BgrxPicture desktop() {
    testing::BgrxPicture picture{640, 480, std::vector<std::uint8_t>(640 * 480 * 4)};
    picture.fill(0, 0, 640, 480, 0, 0, 160);
    picture.fill(320, 240, 320, 240, 255, 0, 0);
    return picture;
}

/// vexa-server on port 0 (or as the arguments say) on the given display.
class RunningServer : public testing::ServerProcess {
public:
    explicit RunningServer(const std::string& display, std::vector<std::string> arguments = {"--port", "0"})
        : ServerProcess(VEXA_SERVER_PATH, display, arguments) {}
};

class VexaServer : public ::testing::Test {
protected:
    // The display is a member, so it is up before SetUp paints it and belongs to one test alone. A
    // test may stop or freeze it without touching the others.
    void SetUp() override { testing::showOnRootWindow(xvfb.displayName(), desktop()); }
    XvfbServer xvfb{XvfbServer::Options{640, 480, 24, true}};
};

TEST_F(VexaServer, ServesTheScreenAndStopsCleanlyOnSignals) {
    // Each signal gets a process of its own, and both must lead to exit code 0 and an empty error
    // output.
    for (const int stopSignal : {SIGTERM, SIGINT}) {
        RunningServer server(xvfb.displayName());
        ASSERT_NE(server.port(), 0) << server.startLine();

        const RawResponse full = httpGet(server.port(), "/capture");
        EXPECT_EQ(full.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(full.header("Server"), "Vexa/" VEXA_VERSION);
        const testing::DecodedJpeg picture = testing::decodeJpeg(full.body);
        EXPECT_EQ(picture.width, 640);
        EXPECT_EQ(picture.height, 480);
        // (500, 400) lies in the red quarter, which starts at (320, 240), and (100, 400) in the
        // blue rest. The tolerance of 6 allows for JPEG loss.
        EXPECT_NEAR(picture.at(500, 400)[0], 255, 6);
        EXPECT_NEAR(picture.at(100, 400)[2], 160, 6);

        const testing::DecodedJpeg half =
            testing::decodeJpeg(httpGet(server.port(), "/capture?z=50&d&t").body);
        EXPECT_EQ(half.width, 320);
        EXPECT_EQ(half.height, 240);
        int whiteInCorner = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 40; ++x) {
                // Neither desktop colour has any green, so a value above 200 comes from the stamp.
                // More than 100 of the 320 pixels looked at must be that bright.
                whiteInCorner += half.at(x, y)[1] > 200;
            }
        }
        EXPECT_GT(whiteInCorner, 100) << "no white stamp cells at the top-left corner";

        EXPECT_EQ(httpGet(server.port(), "/").header("Content-Type"), "text/html");

        server.process().signal(stopSignal);
        EXPECT_EQ(server.process().wait(), 0);
        EXPECT_EQ(server.process().readError(), "");
    }
}

TEST_F(VexaServer, ExitsWithTheBindMessageWhenThePortIsTaken) {
    RunningServer first(xvfb.displayName());
    ASSERT_NE(first.port(), 0);
    // Asks for the very port the first server was given, which stays taken because that server is
    // still running.
    RunningServer second(xvfb.displayName(), {"--port", std::to_string(first.port())});
    EXPECT_EQ(second.process().wait(), 1);
    EXPECT_EQ(second.process().readError(),
              "vexa-server: Could not bind socket. Address and port are already in use.\n");

    // 70000 is above 65535, the highest port. This form ends with code 1, unlike the usage errors
    // of --port and --screen, which end with 2, and the message must name the number.
    RunningServer outside(xvfb.displayName(), {"/p:70000"});
    EXPECT_EQ(outside.process().wait(), 1);
    EXPECT_NE(outside.process().readError().find("70000"), std::string::npos);
}

TEST_F(VexaServer, KeepsServingWhileTheDisplayIsAwayAndRecovers) {
    RunningServer server(xvfb.displayName());
    ASSERT_NE(server.port(), 0);
    // A good capture first, so that the server has worked with the display before it goes away.
    EXPECT_EQ(httpGet(server.port(), "/capture?z=10").statusLine, "HTTP/1.1 200 OK");

    xvfb.stop();
    for (int i = 0; i < 3; ++i) { // every worker notices the loss on its own
        const RawResponse failed = httpGet(server.port(), "/capture?z=10");
        EXPECT_EQ(failed.statusLine, "HTTP/1.1 500 Internal Server Error");
        // The error page is HTML, so the quotes around the display name arrive escaped: a display
        // :99 reads &quot;:99&quot;.
        EXPECT_NE(failed.body.find("&quot;" + xvfb.displayName() + "&quot;"), std::string::npos)
            << failed.body;
    }

    // The server knows the display only by the name it was started with, so the display has to
    // return under that name. A new X server has lost the root picture, which is why it is painted
    // again.
    xvfb.restart();
    testing::showOnRootWindow(xvfb.displayName(), desktop());
    for (int i = 0; i < 3; ++i) {
        const RawResponse back = httpGet(server.port(), "/capture?z=10");
        EXPECT_EQ(back.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(testing::decodeJpeg(back.body).width, 64);
    }
}

/// Counts the times `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on behind each hit, so overlapping hits count once: "aa" occurs twice in
    // "aaaa". The part must not be empty, or the search would stay in place.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

TEST_F(VexaServer, AStoppedDisplayGives500InBoundedTimeWhileRequestsWithoutPictureAnswerAtOnce) {
    using Clock = std::chrono::steady_clock;
    RunningServer server(xvfb.displayName());
    ASSERT_NE(server.port(), 0);
    EXPECT_EQ(httpGet(server.port(), "/capture?z=10").statusLine, "HTTP/1.1 200 OK");

    // A frozen display is not gone, it just stops answering, so the server can notice it only by a
    // time limit.
    xvfb.freeze();
    // As many captures as the server has capture threads (one per core): every one of them waits
    // on the stopped display.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::future<std::pair<RawResponse, Clock::duration>>> captures;
    for (unsigned i = 0; i < workers; ++i) {
        // The async policy gives each request a thread at once; a deferred one would not start
        // until get(), after the quick requests. Capturing the server by reference holds because
        // these futures wait for their threads when destroyed, and they are destroyed before the
        // server.
        captures.push_back(std::async(std::launch::async, [&server] {
            const auto before = Clock::now();
            RawResponse response = httpGet(server.port(), "/capture?z=10");
            return std::make_pair(std::move(response), Clock::now() - before);
        }));
    }
    const struct {
        const char* target;
        const char* statusLine;
        const char* bodyPart;
    } quick[] = {
        {"/", "HTTP/1.1 200 OK", ""},
        {"/capture?z=abc", "HTTP/1.1 500 Internal Server Error", "abc"},
        {"/other?z=50", "HTTP/1.1 200 OK", ""},
    };
    for (const auto& row : quick) {
        SCOPED_TRACE(row.target);
        const auto before = Clock::now();
        const RawResponse response = httpGet(server.port(), row.target);
        // The limit is far below the 2000 ms a capture waits, so an answer that queued behind the
        // blocked captures would fail here.
        EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
        EXPECT_EQ(response.statusLine, row.statusLine);
        EXPECT_NE(response.body.find(row.bodyPart), std::string::npos) << response.body;
    }
    for (auto& capture : captures) {
        const auto [response, waited] = capture.get();
        EXPECT_EQ(response.statusLine, "HTTP/1.1 500 Internal Server Error");
        EXPECT_NE(response.body.find("did not answer within 2000 ms"), std::string::npos) << response.body;
        // Leaves one second beyond the 2000 ms limit. A capture that had to wait for another one
        // to time out first would need about 4 seconds and fail.
        EXPECT_LT(waited, std::chrono::seconds(3));
    }

    // The same Xvfb carries on, so unlike after a restart nothing is painted again.
    xvfb.thaw();
    for (unsigned i = 0; i < 3; ++i) {
        const RawResponse back = httpGet(server.port(), "/capture?z=10");
        EXPECT_EQ(back.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(testing::decodeJpeg(back.body).width, 64);
    }

    server.process().signal(SIGTERM);
    EXPECT_EQ(server.process().wait(), 0);
    // One line for the whole failing minute, however many captures failed in it.
    const std::string log = server.process().readError();
    // With eight captures timed out, the log must still hold this line once, not eight times.
    EXPECT_EQ(occurrences(log, "vexa-server: capture failed: Display \"" + xvfb.displayName() +
                                   "\" did not answer within 2000 ms\n"),
              1u)
        << log;
}

TEST(VexaServerCommandLine, HelpVersionAndUsageErrors) {
    ChildProcess help(VEXA_SERVER_PATH, {"--help"});
    // rfind with position 0 can match only at the start, which makes this a test for a prefix.
    EXPECT_EQ(help.readLine().rfind("Usage: vexa-server", 0), 0u);
    EXPECT_EQ(help.wait(), 0);

    ChildProcess version(VEXA_SERVER_PATH, {"--version"});
    EXPECT_EQ(version.readLine(), "vexa-server " VEXA_VERSION);
    EXPECT_EQ(version.wait(), 0);

    ChildProcess wrong(VEXA_SERVER_PATH, {"--port", "eighty"});
    // Code 2 stands for a usage error, apart from the 1 of a failed bind. The message must quote
    // the value it could not use.
    EXPECT_EQ(wrong.wait(), 2);
    EXPECT_NE(wrong.readError().find("'eighty'"), std::string::npos);

    ChildProcess unknownScreen(VEXA_SERVER_PATH, {"--screen", "vga", "--port", "0"});
    EXPECT_EQ(unknownScreen.wait(), 2);
    EXPECT_EQ(
        unknownScreen.readError(),
        "vexa-server: Unknown screen 'vga' (one of: x11, portal, test-pattern)\nTry 'vexa-server --help'.\n");
}

/// The test pattern's eight colour bars, each checked in its middle near the bottom (clear of the stamp).
void expectBars(const testing::DecodedJpeg& picture, const char* how) {
    constexpr std::uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    // At width 640 a bar is 80 wide and the samples are at x=40, 120 and so on up to 600; at width
    // 320 it is 40 wide and they start at 20. Sampling mid-bar keeps clear of the edges, where
    // JPEG mixes neighbouring colours.
    const int barWidth = picture.width / 8;
    for (int bar = 0; bar < 8; ++bar) {
        const std::vector<int> pixel = picture.at(bar * barWidth + barWidth / 2, picture.height - 20);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(pixel[static_cast<std::size_t>(channel)], kBars[bar][channel], 8)
                << how << ": bar " << bar << " channel " << channel;
        }
    }
}

TEST(VexaServerTestPattern, ServesColourBarsWithoutAnyDisplay) {
    // No DISPLAY at all: neither the picture nor the stamp's text size may need an X server.
    const struct {
        const char* how;
        std::vector<std::string> arguments;
        const char* environmentChoice;
    } rows[] = {
        {"--screen", {"--screen", "test-pattern", "--port", "0"}, ""},
        {"VEXA_SCREEN", {"--port", "0"}, "test-pattern"},
    };
    for (const auto& row : rows) {
        // Both rows must lead to the same picture, one by argument and the other by environment
        // variable alone.
        ChildProcess server(
            VEXA_SERVER_PATH, row.arguments,
            {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"VEXA_SCREEN", row.environmentChoice}});
        const std::string line = server.readLine();
        const std::size_t colon = line.find("0.0.0.0:");
        ASSERT_NE(colon, std::string::npos) << row.how << ": " << line << server.readError();
        const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 8)));

        const RawResponse full = httpGet(port, "/capture");
        EXPECT_EQ(full.statusLine, "HTTP/1.1 200 OK") << row.how << ": " << full.body.size();
        const testing::DecodedJpeg picture = testing::decodeJpeg(full.body);
        EXPECT_EQ(picture.width, 640);
        EXPECT_EQ(picture.height, 480);
        expectBars(picture, row.how);

        const RawResponse stamped = httpGet(port, "/capture?z=50&d&t");
        EXPECT_EQ(stamped.statusLine, "HTTP/1.1 200 OK") << row.how;
        const testing::DecodedJpeg half = testing::decodeJpeg(stamped.body);
        EXPECT_EQ(half.width, 320);
        // The bars must survive both the scaling and the stamp; at height 240 the samples are on
        // row 220.
        expectBars(half, row.how);

        server.signal(SIGTERM);
        EXPECT_EQ(server.wait(), 0);
        EXPECT_EQ(server.readError(), "");
    }
}

} // namespace
} // namespace vexa
