// vexa-server as a user runs it: a real process on a private Xvfb, talked to over loopback.
#include "ChildProcess.h"
#include "JpegDecode.h"
#include "RawHttpClient.h"
#include "RootPicture.h"
#include "ServerProcess.h"
#include "XvfbServer.h"

#include <csignal>
#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::ChildProcess;
using testing::httpGet;
using testing::RawResponse;
using testing::XvfbServer;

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
    void SetUp() override { testing::showOnRootWindow(xvfb.displayName(), desktop()); }
    XvfbServer xvfb{XvfbServer::Options{640, 480, 24, true}};
};

TEST_F(VexaServer, ServesTheScreenAndStopsCleanlyOnSignals) {
    for (const int stopSignal : {SIGTERM, SIGINT}) {
        RunningServer server(xvfb.displayName());
        ASSERT_NE(server.port(), 0) << server.startLine();

        const RawResponse full = httpGet(server.port(), "/capture");
        EXPECT_EQ(full.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(full.header("Server"), "Vexa/" VEXA_VERSION);
        const testing::DecodedJpeg picture = testing::decodeJpeg(full.body);
        EXPECT_EQ(picture.width, 640);
        EXPECT_EQ(picture.height, 480);
        EXPECT_NEAR(picture.at(500, 400)[0], 255, 6);
        EXPECT_NEAR(picture.at(100, 400)[2], 160, 6);

        const testing::DecodedJpeg half =
            testing::decodeJpeg(httpGet(server.port(), "/capture?z=50&d&t").body);
        EXPECT_EQ(half.width, 320);
        EXPECT_EQ(half.height, 240);
        int whiteInCorner = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 40; ++x) {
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
    RunningServer second(xvfb.displayName(), {"--port", std::to_string(first.port())});
    EXPECT_EQ(second.process().wait(), 1);
    EXPECT_EQ(second.process().readError(),
              "vexa-server: Could not bind socket. Address and port are already in use.\n");

    RunningServer outside(xvfb.displayName(), {"/p:70000"});
    EXPECT_EQ(outside.process().wait(), 1);
    EXPECT_NE(outside.process().readError().find("70000"), std::string::npos);
}

TEST_F(VexaServer, KeepsServingWhileTheDisplayIsAwayAndRecovers) {
    RunningServer server(xvfb.displayName());
    ASSERT_NE(server.port(), 0);
    EXPECT_EQ(httpGet(server.port(), "/capture?z=10").statusLine, "HTTP/1.1 200 OK");

    xvfb.stop();
    for (int i = 0; i < 3; ++i) { // every worker notices the loss on its own
        const RawResponse failed = httpGet(server.port(), "/capture?z=10");
        EXPECT_EQ(failed.statusLine, "HTTP/1.1 500 Internal Server Error");
        EXPECT_NE(failed.body.find("&quot;" + xvfb.displayName() + "&quot;"), std::string::npos)
            << failed.body;
    }

    xvfb.restart();
    testing::showOnRootWindow(xvfb.displayName(), desktop());
    for (int i = 0; i < 3; ++i) {
        const RawResponse back = httpGet(server.port(), "/capture?z=10");
        EXPECT_EQ(back.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(testing::decodeJpeg(back.body).width, 64);
    }
}

TEST(VexaServerCommandLine, HelpVersionAndUsageErrors) {
    ChildProcess help(VEXA_SERVER_PATH, {"--help"});
    EXPECT_EQ(help.readLine().rfind("Usage: vexa-server", 0), 0u);
    EXPECT_EQ(help.wait(), 0);

    ChildProcess version(VEXA_SERVER_PATH, {"--version"});
    EXPECT_EQ(version.readLine(), "vexa-server " VEXA_VERSION);
    EXPECT_EQ(version.wait(), 0);

    ChildProcess wrong(VEXA_SERVER_PATH, {"--port", "eighty"});
    EXPECT_EQ(wrong.wait(), 2);
    EXPECT_NE(wrong.readError().find("'eighty'"), std::string::npos);
}

} // namespace
} // namespace vexa
