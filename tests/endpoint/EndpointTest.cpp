// The capture endpoint of a real vexa-server process, over loopback, on a screen showing a
// known picture. The same table runs against the Linux program (on a private Xvfb) and against
// vexa-server.exe under Wine (on the display of the Wine session, tests/wine/wine-session).
//
//   VEXA_SERVER    the program to test; a name ending in ".exe" runs with $VEXA_WINE on
//                  $DISPLAY, whose size $VEXA_WINE_SCREEN gives (WIDTHxHEIGHTxDEPTH)
#include "ChildProcess.h"
#include "JpegDecode.h"
#include "RawHttpClient.h"
#include "RootPicture.h"
#include "ServerProcess.h"
#include "XvfbServer.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <regex>
#include <sys/types.h>

namespace vexa {
namespace {

using testing::httpGet;
using testing::RawHttpClient;
using testing::RawResponse;

/// The program under test and the screen it captures.
struct Target {
    std::string program;  ///< what is started: the server, or Wine
    std::string server;   ///< the server's own file
    bool windows = false; ///< an .exe under Wine
    std::string display;
    int width = 640;
    int height = 480;
};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

/// The display the test owns when the program runs natively.
std::unique_ptr<testing::XvfbServer>& privateDisplay() {
    static std::unique_ptr<testing::XvfbServer> xvfb;
    return xvfb;
}

const Target& target() {
    static const Target found = [] {
        Target t;
        t.server = environment("VEXA_SERVER");
        if (t.server.empty()) {
            throw std::runtime_error("VEXA_SERVER names no program");
        }
        t.windows = t.server.ends_with(".exe");
        if (t.windows) {
            t.program = environment("VEXA_WINE");
            t.display = environment("DISPLAY");
            std::smatch size;
            const std::string screen =
                environment("VEXA_WINE_SCREEN").empty() ? "1280x800x24" : environment("VEXA_WINE_SCREEN");
            if (t.program.empty() || t.display.empty() ||
                !std::regex_match(screen, size, std::regex("([0-9]+)x([0-9]+)x[0-9]+"))) {
                throw std::runtime_error("no Wine session: run through tests/wine/wine-session");
            }
            t.width = std::stoi(size[1]);
            t.height = std::stoi(size[2]);
        } else {
            t.program = t.server;
            privateDisplay() = std::make_unique<testing::XvfbServer>(
                testing::XvfbServer::Options{t.width, t.height, 24, true});
            t.display = privateDisplay()->displayName();
        }
        return t;
    }();
    return found;
}

/// The arguments that start the server with `arguments`.
std::vector<std::string> commandLine(std::vector<std::string> arguments) {
    if (target().windows) {
        arguments.insert(arguments.begin(), target().server);
    }
    return arguments;
}

/// Output of a Windows program written in text mode: CR LF line ends become LF.
std::string lines(std::string text) { return std::regex_replace(text, std::regex("\r\n"), "\n"); }

/// Sends `number` to the server as a stop request. Under Wine the process started may be Wine's
/// start.exe (64-bit Wine), which does not pass a signal on; the Windows program is then a Unix
/// process of its own, started after it, its command line naming the .exe. 32-bit Wine runs the
/// program in the process started. Wine turns a SIGINT the program gets into the console's Ctrl+C.
void signalServer(testing::ChildProcess& process, int number) {
    if (!target().windows) {
        process.signal(number);
        return;
    }
    const std::string name = std::filesystem::path(target().server).filename().string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos || std::stol(id) < process.pid()) {
            continue;
        }
        std::ifstream file(entry.path() / "cmdline");
        std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (commandLine.find(name) != std::string::npos &&
            commandLine.find("start.exe") == std::string::npos) {
            ::kill(static_cast<pid_t>(std::stol(id)), number);
        }
    }
}

/// Four colour blocks, each at least a quarter of the screen; the checks look at their middles,
/// far from the top-left corner where Wine keeps a small tray window of its own.
testing::BgrxPicture quadrants(int width, int height) {
    testing::BgrxPicture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    picture.fill(0, 0, width / 2, height / 2, 0, 0, 160);
    picture.fill(width / 2, 0, width - width / 2, height / 2, 255, 0, 0);
    picture.fill(0, height / 2, width / 2, height - height / 2, 0, 200, 0);
    picture.fill(width / 2, height / 2, width - width / 2, height - height / 2, 250, 250, 250);
    return picture;
}

class ServerEndpoint : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::showOnRootWindow(target().display, quadrants(target().width, target().height));
        server = std::make_unique<testing::ServerProcess>(target().program, target().display,
                                                          commandLine({"--port", "0"}));
    }
    static void TearDownTestSuite() {
        if (server) {
            signalServer(server->process(), SIGTERM);
            server->process().wait();
            server.reset();
        }
    }
    void SetUp() override { ASSERT_NE(port(), 0) << server->startLine(); }

    static std::uint16_t port() { return server->port(); }
    static int width() { return target().width; }
    static int height() { return target().height; }

    static std::unique_ptr<testing::ServerProcess> server;
};

std::unique_ptr<testing::ServerProcess> ServerEndpoint::server;

TEST_F(ServerEndpoint, WholeScreenWithExactHeaders) {
    const RawResponse response = httpGet(port(), "/capture");
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    ASSERT_EQ(response.headers.size(), 4u) << response.raw.substr(0, 200);
    EXPECT_EQ(response.headers[0], (std::pair<std::string, std::string>{"Connection", "close"}));
    EXPECT_EQ(response.headers[1], (std::pair<std::string, std::string>{"Content-Type", "image/jpeg"}));
    EXPECT_EQ(response.headers[2],
              (std::pair<std::string, std::string>{"Content-Length", std::to_string(response.body.size())}));
    EXPECT_EQ(response.headers[3], (std::pair<std::string, std::string>{"Server", "Vexa/" VEXA_VERSION}));
    const testing::DecodedJpeg picture = testing::decodeJpeg(response.body);
    ASSERT_EQ(picture.width, width());
    ASSERT_EQ(picture.height, height());
    const struct {
        int x, y, red, green, blue;
    } samples[] = {{width() / 4, height() / 4, 0, 0, 160},
                   {3 * width() / 4, height() / 4, 255, 0, 0},
                   {width() / 4, 3 * height() / 4, 0, 200, 0},
                   {3 * width() / 4, 3 * height() / 4, 250, 250, 250}};
    // Wine's JPEG encoder writes quality-75 tables whatever it is asked for; within a block of
    // one colour that still leaves every channel within a few steps.
    constexpr int kTolerance = 12;
    for (const auto& sample : samples) {
        const std::vector<int> pixel = picture.at(sample.x, sample.y);
        EXPECT_NEAR(pixel[0], sample.red, kTolerance) << sample.x << "," << sample.y;
        EXPECT_NEAR(pixel[1], sample.green, kTolerance) << sample.x << "," << sample.y;
        EXPECT_NEAR(pixel[2], sample.blue, kTolerance) << sample.x << "," << sample.y;
    }
}

TEST_F(ServerEndpoint, SizesFollowZ) {
    const struct {
        const char* query;
        int percent; // 0: an empty picture
    } rows[] = {{"", 100},          {"?z=50", 50},  {"?z=33", 33},  {"?z=10", 10},
                {"?Z=25&D=0", 25},  {"?z=300", 44}, {"?z=-1", 255}, {"?z=0x20", 32},
                {"?z=%2B50", 50},   {"?z=+50", 50}, {"?z=", 100},   {"?z", 100},
                {"?z=50&z=25", 50}, {"?z=0", 0},    {"?z=256", 0},  {"?z=612", 100}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        const RawResponse response = httpGet(port(), std::string("/capture") + row.query);
        ASSERT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(response.header("Content-Type"), "image/jpeg");
        EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
        if (row.percent == 0) {
            EXPECT_TRUE(response.body.empty());
            continue;
        }
        const testing::DecodedJpeg picture = testing::decodeJpeg(response.body);
        EXPECT_EQ(picture.width, width() * row.percent / 100);
        EXPECT_EQ(picture.height, height() * row.percent / 100);
        // The colours survive scaling: the middle of the top-right block stays red.
        const std::vector<int> topRight = picture.at(3 * picture.width / 4, picture.height / 4);
        EXPECT_NEAR(topRight[0], 255, 12);
        EXPECT_NEAR(topRight[1], 0, 12);
    }
}

/// The box of stamp cells at the top-left corner: how far white-or-dark pixels (not the
/// picture's dark blue) reach along the first row and the first column.
std::pair<int, int> stampBox(const testing::DecodedJpeg& picture) {
    auto isPicture = [&](int x, int y) {
        const std::vector<int> pixel = picture.at(x, y);
        return pixel[0] < 40 && pixel[1] < 40 && pixel[2] > 110 && pixel[2] < 210;
    };
    int right = 0;
    while (right < picture.width && !isPicture(right, 1)) {
        ++right;
    }
    int bottom = 0;
    while (bottom < picture.height && !isPicture(1, bottom)) {
        ++bottom;
    }
    return {right, bottom};
}

TEST_F(ServerEndpoint, StampSitsTopLeftWithTheSameSizeAtEveryZ) {
    const auto boxAt = [&](const std::string& query) {
        const testing::DecodedJpeg picture = testing::decodeJpeg(httpGet(port(), "/capture" + query).body);
        int white = 0;
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 30; ++x) {
                white += picture.at(x, y)[1] > 200;
            }
        }
        EXPECT_GT(white, 40) << "no white cells at the top-left corner for " << query;
        return stampBox(picture);
    };
    const auto small = boxAt("?z=50&d&t");
    const auto large = boxAt("?z=200&d&t");
    EXPECT_GT(small.second, 8);
    EXPECT_LT(small.second, 30);
    EXPECT_NEAR(small.first, large.first, 3) << "the stamp's width changed with z";
    EXPECT_NEAR(small.second, large.second, 2) << "the stamp's height changed with z";
    const auto dateOnly = boxAt("?z=50&d");
    const auto timeOnly = boxAt("?z=50&t");
    EXPECT_LT(dateOnly.first, small.first);
    EXPECT_LT(timeOnly.first, dateOnly.first);
}

TEST_F(ServerEndpoint, HeadGetsTheHeadersOfGetWithoutBody) {
    const RawResponse get = httpGet(port(), "/capture?z=20");
    const RawResponse head = httpGet(port(), "/capture?z=20", "HEAD");
    EXPECT_EQ(head.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.headers, get.headers); // the same still screen gives the same length
    EXPECT_EQ(head.raw.size(), head.raw.find("\r\n\r\n") + 4) << "HEAD carried a body";
}

TEST_F(ServerEndpoint, MethodsDocumentsAndForms) {
    const std::string form = "application/x-www-form-urlencoded";
    const struct {
        const char* name;
        std::string request;
        int percent; // of the picture; -1: the empty page
    } rows[] = {
        {"form post",
         "POST /capture HTTP/1.1\r\nContent-Type: " + form + "\r\nContent-Length: 6\r\n\r\nz=25&t", 25},
        {"other post body",
         "POST /capture HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nz=25", 100},
        {"form and query",
         "POST /capture?t HTTP/1.1\r\nContent-Type: " + form + "\r\nContent-Length: 4\r\n\r\nz=20", 20},
        {"keep-alive asked", "GET /capture?z=10 HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", 10},
        {"percent-encoded", "GET /%63apture?z=10 HTTP/1.0\r\n\r\n", 10},
        {"upper case", "get /CAPTURE?z=10 HTTP/1.1\r\n\r\n", 10},
        {"backslash", "GET \\capture?z=10 HTTP/1.1\r\n\r\n", 10},
        {"absolute", "GET http://somewhere.example/capture?z=10 HTTP/1.1\r\n\r\n", 10},
        {"other document", "GET /capture/ HTTP/1.1\r\n\r\n", -1},
        {"picture name", "GET /capture.jpg HTTP/1.1\r\n\r\n", -1},
        {"root", "GET / HTTP/1.1\r\n\r\n", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RawHttpClient client(port());
        const RawResponse response = client.exchange(row.request);
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(response.header("Connection"), "close");
        if (row.percent < 0) {
            EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
            EXPECT_FALSE(response.hasHeader("Content-Length"));
            EXPECT_TRUE(response.body.empty());
        } else {
            EXPECT_EQ(testing::decodeJpeg(response.body).width, width() * row.percent / 100);
        }
    }

    // Without Content-Length and Transfer-Encoding a POST has no body: it is answered at once,
    // and its query counts; a chunked form counts as one with a length.
    RawHttpClient noLength(port());
    noLength.send("POST /capture?z=50 HTTP/1.1\r\nContent-Type: " + form + "\r\n\r\n");
    EXPECT_EQ(testing::decodeJpeg(noLength.readAll().body).width, width() / 2);
    RawHttpClient chunked(port());
    chunked.send("POST /capture HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Type: " + form +
                 "\r\n\r\n4\r\nz=25\r\n0\r\n\r\n");
    EXPECT_EQ(testing::decodeJpeg(chunked.readAll().body).width, width() / 4);
}

TEST_F(ServerEndpoint, FailuresAre500WithTheEscapedMessage) {
    const struct {
        const char* query;
        const char* body;
    } rows[] = {{"?z=abc", "'abc' は整数ではありません"},
                {"?z=%3Cb%3E%26%22", "'&lt;b&gt;&amp;&quot;' は整数ではありません"},
                {"?z=99999999999", "'99999999999' は整数ではありません"},
                {"?z=12x", "'12x' は整数ではありません"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        const RawResponse response = httpGet(port(), std::string("/capture") + row.query);
        EXPECT_EQ(response.statusLine, "HTTP/1.1 500 Internal Server Error");
        ASSERT_EQ(response.headers.size(), 4u);
        EXPECT_EQ(response.headers[0], (std::pair<std::string, std::string>{"Connection", "close"}));
        EXPECT_EQ(response.headers[1],
                  (std::pair<std::string, std::string>{"Content-Type", "text/html; charset=utf-8"}));
        EXPECT_EQ(response.headers[2], (std::pair<std::string, std::string>{
                                           "Content-Length", std::to_string(response.body.size())}));
        EXPECT_EQ(response.header("Server"), "Vexa/" VEXA_VERSION);
        EXPECT_EQ(response.body, row.body);
    }
}

TEST_F(ServerEndpoint, RefusedRequestsCloseWithoutAnswer) {
    for (const std::string& request : std::vector<std::string>{
             "PUT /capture HTTP/1.1\r\n\r\n", "OPTIONS * HTTP/1.1\r\n\r\n", "NOBLANK\r\n\r\n",
             "GET /capture HTTP/1.1\r\nAuthorization: Digest a=b\r\n\r\n",
             "GET /" + std::string(16384, 'a') + " HTTP/1.1\r\n\r\n"}) {
        RawHttpClient client(port());
        client.send(request);
        EXPECT_TRUE(client.closedWithoutAnswer()) << request.substr(0, 40);
    }
    EXPECT_EQ(httpGet(port(), "/").statusLine, "HTTP/1.1 200 OK") << "stopped serving";
}

TEST_F(ServerEndpoint, ConcurrentClientsAllGetWholePictures) {
    std::vector<std::future<RawResponse>> answers;
    for (int i = 0; i < 8; ++i) {
        answers.push_back(
            std::async(std::launch::async, [] { return httpGet(port(), "/capture?z=50&d&t"); }));
    }
    for (auto& answer : answers) {
        const RawResponse response = answer.get();
        ASSERT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
        EXPECT_EQ(testing::decodeJpeg(response.body).height, height() / 2);
    }
}

TEST_F(ServerEndpoint, PortInUseFailsTheStartWithTheBindMessage) {
    testing::ServerProcess second(target().program, target().display,
                                  commandLine({"--port", std::to_string(port())}));
    EXPECT_EQ(second.port(), 0);
    EXPECT_EQ(second.process().wait(), 1);
    EXPECT_EQ(lines(second.process().readError()),
              "vexa-server: Could not bind socket. Address and port are already in use.\n");
    EXPECT_EQ(httpGet(port(), "/").statusLine, "HTTP/1.1 200 OK") << "the first server stopped serving";

    testing::ServerProcess outside(target().program, target().display, commandLine({"/p:70000"}));
    EXPECT_EQ(outside.process().wait(), 1);
    EXPECT_NE(outside.process().readError().find("70000"), std::string::npos);
}

TEST(ServerProgram, StopsCleanlyOnInterruptAndTellsItsVersion) {
    testing::ServerProcess server(target().program, target().display, commandLine({"--port", "0"}));
    ASSERT_NE(server.port(), 0) << server.startLine();
    EXPECT_EQ(httpGet(server.port(), "/capture?z=10").statusLine, "HTTP/1.1 200 OK");
    signalServer(server.process(), SIGINT);
    EXPECT_EQ(server.process().wait(), 0);
    EXPECT_EQ(server.process().readError(), "");

    testing::ChildProcess version(target().program, commandLine({"--version"}));
    EXPECT_EQ(lines(version.readLine() + "\n"), "vexa-server " VEXA_VERSION "\n");
    EXPECT_EQ(version.wait(), 0);
    testing::ChildProcess help(target().program, commandLine({"--help"}));
    EXPECT_EQ(help.readLine().rfind("Usage: vexa-server", 0), 0u);
    EXPECT_EQ(help.wait(), 0);
}

} // namespace
} // namespace vexa
