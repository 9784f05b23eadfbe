// vexa-server on a Wayland desktop: a real process reading the screen through the real
// xdg-desktop-portal, PipeWire and WirePlumber, from a ScreenCast backend showing known pictures.
#include "ChildProcess.h"
#include "JpegDecode.h"
#include "PortalTestDesktop.h"
#include "RawHttpClient.h"

#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <regex>

namespace vexa {
namespace {

using testing::CastPicture;
using testing::CastRecord;
using testing::ChildProcess;
using testing::httpGet;
using testing::PortalTestDesktop;
using testing::RawResponse;

// Runs vexa-server processes against a test portal desktop and checks their HTTP answers by status
// line, header, page text and decoded JPEG pixels. The suite shares one desktop, and SetUp gives
// its backend consent, flowing frames and the red and blue picture again before each test. A
// PortalServer starts a process and takes the port from its first output line; requests then go to
// that port while the test steers the desktop through backend(). What the desktop does reaches the
// server with a delay, so tests poll up to a deadline before they judge the answer.
const std::vector<int> kRed{220, 20, 30};
const std::vector<int> kBlue{10, 40, 200};
const std::vector<int> kGreen{30, 200, 60};
// An upper limit for the polling loops, not a pause: they leave as soon as the awaited answer is
// there.
constexpr std::chrono::seconds kChangeWait{20};

/// vexa-server on the test desktop, with the port read back from its start-up line.
class PortalServer {
public:
    // Port 0 lets the system choose a free port. A start-up line that does not match throws
    // nothing here and leaves port() at 0, so a test asserts on the port before it relies on it
    // and prints startLine() to show the cause.
    explicit PortalServer(const PortalTestDesktop& desktop,
                          std::vector<std::string> arguments = {"--port", "0"},
                          std::map<std::string, std::string> extra = {})
        : process_(VEXA_SERVER_PATH, std::move(arguments), withDesktop(desktop, std::move(extra))) {
        startLine_ = process_.readLine();
        std::smatch match;
        if (std::regex_search(startLine_, match, std::regex("listening on 0\\.0\\.0\\.0:([0-9]+)"))) {
            port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
        }
    }
    ChildProcess& process() { return process_; }
    std::uint16_t port() const { return port_; }
    const std::string& startLine() const { return startLine_; }

private:
    // The layers go from general to particular and the last one wins: the desktop's own variables,
    // then the fixed ones, then the caller's extra. It is static because it runs in the
    // initialiser list, before the object is complete.
    static std::map<std::string, std::string> withDesktop(const PortalTestDesktop& desktop,
                                                          std::map<std::string, std::string> extra) {
        std::map<std::string, std::string> environment = desktop.environment();
        environment["LANG"] = "C.UTF-8";
        environment["VEXA_SCREEN"] = "";
        environment["WAYLAND_DISPLAY"] = "wayland-vexa-test";
        environment["DISPLAY"] = ":93"; // XWayland's display: not the desktop
        for (auto& [name, value] : extra) {
            environment[name] = value;
        }
        return environment;
    }
    ChildProcess process_;
    std::string startLine_;
    std::uint16_t port_ = 0;
};

class VexaServerOnWayland : public ::testing::Test {
protected:
    // The static pointer owns the desktop for the whole suite. State that a test changes therefore
    // lives on into the next one unless SetUp sets it again.
    static void SetUpTestSuite() {
        desktop = new PortalTestDesktop(CastPicture::halves(640, 480, kRed, kBlue));
    }
    static void TearDownTestSuite() {
        delete desktop;
        desktop = nullptr;
    }
    // Tests end with frames held, another picture or another size on show, so all three settings
    // are made anew here. No call here deals with grants or with the record's counts.
    void SetUp() override {
        backend().setConsent(true);
        backend().setHoldFrames(false);
        backend().showPicture(CastPicture::halves(640, 480, kRed, kBlue));
    }
    static testing::TestScreenCastBackend& backend() { return desktop->backend(); }

    /// GETs until the answer is `status` (the desktop's news takes a moment), within kChangeWait.
    static RawResponse getUntil(std::uint16_t port, const std::string& target, const std::string& status) {
        const auto deadline = std::chrono::steady_clock::now() + kChangeWait;
        RawResponse response;
        do {
            response = httpGet(port, target);
        } while (response.statusLine != status && std::chrono::steady_clock::now() < deadline);
        return response;
    }

    static PortalTestDesktop* desktop;
};

PortalTestDesktop* VexaServerOnWayland::desktop = nullptr;

constexpr const char* kOk = "HTTP/1.1 200 OK";
constexpr const char* kFailed = "HTTP/1.1 500 Internal Server Error";
constexpr const char* kUnavailable = "HTTP/1.1 503 Service Unavailable";

TEST_F(VexaServerOnWayland, PicksThePortalAndAnswersTheCaptureTable) {
    PortalServer server(*desktop); // no --screen: a Wayland session with XWayland beside it
    ASSERT_NE(server.port(), 0) << server.startLine() << server.process().readError();
    EXPECT_TRUE(server.startLine().ends_with(", screen: portal")) << server.startLine();
    ChildProcess help(VEXA_SERVER_PATH, {"--help"},
                      {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":93"}, {"VEXA_SCREEN", ""}});
    std::string helpText;
    for (int line = 0; line < 60; ++line) { // more than it has; the end reads as empty lines
        helpText += help.readLine() + "\n";
    }
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(helpText.find("\nIn this session the screen comes from: portal\n"), std::string::npos)
        << helpText;

    struct Row {
        const char* target;
        const char* method;
        int width; ///< of the JPEG; 0: no body
        int height;
    };
    // With a 640 by 480 screen, z=50 gives 320 by 240 and z=10 gives 64 by 48, while z=356 stays
    // at full size. z=0 and HEAD still answer 200 with the JPEG type, but without a body. The
    // upper-case path must work like the lower-case one.
    const Row rows[] = {
        {"/capture", "GET", 640, 480},        {"/CAPTURE?z=50", "GET", 320, 240},
        {"/capture?z=10&d&t", "GET", 64, 48}, {"/capture?z=356", "GET", 640, 480},
        {"/capture?z=0", "GET", 0, 0},        {"/capture?z=25", "HEAD", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.target);
        const RawResponse response = httpGet(server.port(), row.target, row.method);
        EXPECT_EQ(response.statusLine, kOk);
        EXPECT_EQ(response.header("Content-Type"), "image/jpeg");
        if (row.width == 0) {
            EXPECT_TRUE(response.body.empty());
            continue;
        }
        const testing::DecodedJpeg picture = testing::decodeJpeg(response.body);
        EXPECT_EQ(picture.width, row.width);
        EXPECT_EQ(picture.height, row.height);
        for (int channel = 0; channel < 3; ++channel) {
            // The samples lie in the middle of each half and on the bottom row, far from the
            // stamp: at width 320 they are x=80 and x=240, with the colours meeting at 160. The
            // tolerance of 8 allows for JPEG loss.
            EXPECT_NEAR(picture.at(row.width / 4, row.height - 1)[channel], kRed[channel], 8);
            EXPECT_NEAR(picture.at(row.width * 3 / 4, row.height - 1)[channel], kBlue[channel], 8);
        }
    }
    const testing::DecodedJpeg stamped = testing::decodeJpeg(httpGet(server.port(), "/capture?d&t").body);
    int whiteInCorner = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 60; ++x) {
            // Green is the telling channel: the red half has 20 and the blue half 40, so only
            // bright stamp pixels exceed 200. The area holds 480 pixels.
            whiteInCorner += stamped.at(x, y)[1] > 200;
        }
    }
    EXPECT_GT(whiteInCorner, 100) << "no stamp at the top-left corner";
    EXPECT_EQ(httpGet(server.port(), "/capture?z=x").statusLine, kFailed);
    EXPECT_EQ(httpGet(server.port(), "/").header("Content-Type"), "text/html");

    // The size changes while the server's session is running. Answers may show the old picture for
    // a while, so the loop waits for the new width before the other checks.
    backend().showPicture(CastPicture::halves(800, 600, kGreen, kRed)); // a new mode mid-stream
    const auto deadline = std::chrono::steady_clock::now() + kChangeWait;
    testing::DecodedJpeg changed;
    do {
        changed = testing::decodeJpeg(httpGet(server.port(), "/capture").body);
    } while (changed.width != 800 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(changed.width, 800);
    EXPECT_EQ(changed.height, 600);
    // x=100 lies in the left half, where green is now 200; the picture before had 20 there.
    EXPECT_NEAR(changed.at(100, 300)[1], kGreen[1], 8);
    EXPECT_EQ(backend().record().sessionsCreated, 1) << "one session for every request";

    server.process().signal(SIGTERM);
    EXPECT_EQ(server.process().wait(), 0);
}

TEST_F(VexaServerOnWayland, AFrameThatDoesNotComeIsReportedAndServingGoesOnWhenItDoes) {
    // The desktop's failure, not the person's decision: the answer says so, and the same service
    // serves once the desktop sends a picture.
    backend().setHoldFrames(true);
    // Frames are held before the server starts, so its session begins without a first picture.
    PortalServer server(*desktop, {"--screen", "portal", "--port", "0"});
    ASSERT_NE(server.port(), 0) << server.startLine() << server.process().readError();
    const std::string noFrame = "No picture from the desktop's screen cast within 2000 ms";
    RawResponse failed;
    const auto deadline = std::chrono::steady_clock::now() + kChangeWait;
    do { // until the session streams: before, the answer is that the desktop is still asked
        failed = httpGet(server.port(), "/capture?z=10");
    } while (failed.body.find(noFrame) == std::string::npos && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(failed.statusLine, kFailed);
    EXPECT_NE(failed.body.find(noFrame), std::string::npos) << failed.body;
    // The test makes no call to lift the hold: it relies on showPicture to deliver a frame to the
    // running session.
    backend().showPicture(CastPicture::halves(640, 480, kGreen, kBlue));
    EXPECT_EQ(getUntil(server.port(), "/capture?z=10", kOk).statusLine, kOk);
    server.process().signal(SIGTERM);
    EXPECT_EQ(server.process().wait(), 0);
}

TEST_F(VexaServerOnWayland, AStopOrARefusalAtTheScreenHoldsUntilARestart) {
    struct Row {
        const char* name;
        std::function<void()> decide; ///< what the person at the screen does
        const char* reason;           ///< in the 503 page
    };
    const Row rows[] = {
        {"stopped from the desktop", [] { backend().closeSession(); }, "the desktop stopped screen sharing"},
        {"stream removed by the desktop", [] { backend().endStream(); },
         "the desktop stopped screen sharing"},
        {"refused",
         [] {
             // Both calls matter: a grant kept from an earlier row could otherwise answer in place
             // of the person, and the refusal would never be asked for.
             backend().revokeGrants();
             backend().setConsent(false);
         },
         "The desktop did not allow sharing the screen"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool refusal = std::string(row.name) == "refused";
        // A refusal must be in place before the server starts, while a stop needs a session that
        // already streams. The optional lets either order build the server and keeps it alive
        // after the branch.
        std::optional<PortalServer> server;
        if (refusal) {
            row.decide();
            server.emplace(*desktop, std::vector<std::string>{"--screen", "portal", "--port", "0"});
        } else {
            server.emplace(*desktop, std::vector<std::string>{"--screen", "portal", "--port", "0"});
            // The first 200 proves that there is a running stream for the row to end.
            ASSERT_EQ(getUntil(server->port(), "/capture?z=10", kOk).statusLine, kOk);
            row.decide();
        }
        const RawResponse held = getUntil(server->port(), "/capture?z=10", kUnavailable);
        // A copy taken after the 503 has been seen, so the prompt that led to a refusal is already
        // counted. The counts after the next five requests must equal it.
        const CastRecord decided = backend().record();
        EXPECT_EQ(held.statusLine, kUnavailable);
        EXPECT_NE(held.body.find(row.reason), std::string::npos) << held.body;
        EXPECT_NE(held.body.find("no picture until the service is started again"), std::string::npos)
            << held.body;
        for (int request = 0; request < 5; ++request) {
            EXPECT_EQ(httpGet(server->port(), "/capture?z=10").statusLine, kUnavailable);
        }
        EXPECT_EQ(backend().record().prompts, decided.prompts) << "a request asked the person again";
        EXPECT_EQ(backend().record().sessionsCreated, decided.sessionsCreated);
        server->process().signal(SIGTERM);
        EXPECT_EQ(server->process().wait(), 0);

        // Started again: the desktop asks (a stop forgot the kept consent) and the answer holds.
        backend().setConsent(true);
        PortalServer restarted(*desktop, {"--screen", "portal", "--port", "0"});
        EXPECT_EQ(getUntil(restarted.port(), "/capture?z=10", kOk).statusLine, kOk);
        // Exactly one new question: if the count stood at 3 after the decision, it must be 4 now.
        EXPECT_EQ(backend().record().prompts, decided.prompts + 1);
        restarted.process().signal(SIGTERM);
        EXPECT_EQ(restarted.process().wait(), 0);
    }
}

} // namespace
} // namespace vexa
