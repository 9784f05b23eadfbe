// vexa-server against hostile and careless clients on a screen of noise, whose pictures are large
// (about 1.4 MB at 1280x720): bytes after the request, form bodies of separators, running out of
// address space, odd Content-Length values, many large pictures at once; and clients that leave
// before their capture starts.
#include "CaptureEndpoint.h"
#include "CaptureTestSupport.h"
#include "Eventually.h"
#include "GrabGate.h"
#include "HttpServer.h"
#include "JpegDecode.h"
#include "PictureMemory.h"
#include "ProcessProbe.h"
#include "RawHttpClient.h"
#include "RootPicture.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "XvfbServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace vexa {
namespace {

using testing::eventually;
using testing::httpGet;
using testing::ProcessProbe;
using testing::RawHttpClient;
using testing::RawResponse;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr std::size_t kMiB = 1024 * 1024;
const std::string kFormType = "Content-Type: application/x-www-form-urlencoded\r\n";

std::string formPost(const std::string& target, const std::string& body) {
    return "POST " + target + " HTTP/1.1\r\n" + kFormType + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

/// A form body of about `bytes` bytes in `entries` long "v=aaa..." entries.
std::string formBodyOfLongEntries(std::size_t bytes, std::size_t entries) {
    const std::string entry = "v=" + std::string(bytes / entries - 3, 'a');
    std::string body = entry;
    for (std::size_t i = 1; i < entries; ++i) {
        body += "&" + entry;
    }
    return body;
}

class NoiseScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::raiseDescriptorLimit(); }

    void SetUp() override {
        testing::BgrxPicture noise{kScreenWidth, kScreenHeight,
                                   std::vector<std::uint8_t>(std::size_t{kScreenWidth} * kScreenHeight * 4)};
        std::mt19937 random(15);
        for (std::uint8_t& byte : noise.pixels) {
            byte = static_cast<std::uint8_t>(random());
        }
        testing::showOnRootWindow(xvfb.displayName(), noise);
        server = std::make_unique<testing::ServerProcess>(VEXA_SERVER_PATH, xvfb.displayName());
        ASSERT_NE(server->port(), 0) << server->startLine();
        port = server->port();
    }

    /// Full-size captures, two at a time, so that every capturing thread has its buffers; the
    /// size of one picture.
    std::size_t warmUp() {
        std::size_t pictureBytes = 0;
        for (int round = 0; round < 3; ++round) {
            auto other = std::async(std::launch::async, [this] { return httpGet(port, "/capture"); });
            pictureBytes = httpGet(port, "/capture").body.size();
            EXPECT_EQ(other.get().statusLine, "HTTP/1.1 200 OK");
        }
        return pictureBytes;
    }

    testing::XvfbServer xvfb{testing::XvfbServer::Options{kScreenWidth, kScreenHeight, 24, true}};
    std::unique_ptr<testing::ServerProcess> server;
    std::uint16_t port = 0;
};

TEST_F(NoiseScreen, TheWholeAnswerArrivesWhateverFollowsTheRequest) {
    const std::string signedLength =
        "POST /capture HTTP/1.1\r\n" + kFormType + "Content-Length: +4\r\n\r\nz=25";
    const std::string hexadecimalLength =
        "POST /capture HTTP/1.1\r\n" + kFormType + "Content-Length: 0x4\r\n\r\nz=25";
    const struct {
        const char* name;
        std::string request;
        std::string later; // sent once the server has read the request and started answering
        int width;         // of the picture
    } rows[] = {
        {"stray line end after a form body", formPost("/capture", "z=100"), "\r\n", kScreenWidth},
        {"pipelined second request", "GET /capture HTTP/1.1\r\n\r\n", "GET /capture?z=10 HTTP/1.1\r\n\r\n",
         kScreenWidth},
        {"surplus body bytes", "POST /capture HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd",
         std::string(64 * 1024, 'x'), kScreenWidth},
        {"signed length, then a request", signedLength, "GET /capture HTTP/1.1\r\n\r\n", kScreenWidth / 4},
        {"hexadecimal length, then a request", hexadecimalLength, "GET /capture HTTP/1.1\r\n\r\n",
         kScreenWidth / 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RawHttpClient client(port);
        client.send(row.request);
        ASSERT_TRUE(client.waitForAnswer());
        client.send(row.later);
        // 16 KiB every millisecond: about 16 MB/s, a client on an ordinary network.
        const RawResponse response = client.readAllPaced(16 * 1024, std::chrono::milliseconds(1));
        RecordProperty(std::string("received_bytes_") + std::to_string(&row - rows),
                       static_cast<int>(response.raw.size()));
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        // One answer, whole: exactly as many bytes follow the head as it announces.
        if (response.header("Content-Length") != std::to_string(response.body.size())) {
            ADD_FAILURE() << response.body.size() << " bytes of " << response.header("Content-Length");
            continue;
        }
        EXPECT_EQ(testing::decodeJpeg(response.body).width, row.width);
    }
}

TEST_F(NoiseScreen, FormBodyOfSeparatorsIsRefused) {
    RawHttpClient client(port);
    client.send(formPost("/capture?z=10", std::string(kMiB, '&')));
    EXPECT_TRUE(client.closedWithoutAnswer());
    EXPECT_EQ(httpGet(port, "/capture?z=10").statusLine, "HTTP/1.1 200 OK");
}

TEST_F(NoiseScreen, ClientsThatNeverReadHoldAFewTimesTheirRequests) {
    if (testing::kUnderSanitizer) {
        GTEST_SKIP() << "resident memory is meaningless under a sanitizer's quarantine";
    }
    const ProcessProbe probe{server->process().pid()};
    const std::size_t pictureBytes = warmUp();
    const long before = probe.residentKb();

    // Half ask for huge pictures with bodies of separators, half for ordinary ones with bodies of
    // a few hundred long entries; none reads its answer, so every answer stays with the server.
    constexpr int kClients = 10;
    const std::string separators = formPost("/capture?z=255", std::string(kMiB, '&'));
    const std::string longEntries = formPost("/capture", formBodyOfLongEntries(kMiB, 500));
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>(port));
        clients.back()->send(i % 2 ? separators : longEntries);
    }
    int answered = 0;
    for (auto& client : clients) {
        answered += client->waitForAnswer() ? 1 : 0;
    }
    const long held = probe.residentKb() - before;
    RecordProperty("held_kb", static_cast<int>(held));
    EXPECT_EQ(answered, kClients / 2);
    const long budgetKb = static_cast<long>(kClients * 4 * kMiB + answered * pictureBytes) / 1024;
    EXPECT_LT(held, budgetKb) << "ten requests of 1 MiB hold " << held << " kB";
    clients.clear();
    EXPECT_EQ(httpGet(port, "/capture?z=10").statusLine, "HTTP/1.1 200 OK");
}

TEST_F(NoiseScreen, LargePicturesLeaveNoThreadsScratchBehind) {
    if (testing::kUnderSanitizer) {
        GTEST_SKIP() << "resident memory is meaningless under a sanitizer's quarantine";
    }
    const ProcessProbe probe{server->process().pid()};
    warmUp();
    const long before = probe.residentKb();

    // Pictures at 255 % (3264x1836, 24 MB of pixels before their stream) from many addresses at
    // once, twice as many as there are capturing threads, so that nearly every thread makes some.
    const unsigned clients = 2 * std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<RawHttpClient>> large;
    for (unsigned i = 0; i < clients; ++i) {
        large.push_back(
            std::make_unique<RawHttpClient>("127.0.0.1", port, "127.0.3." + std::to_string(1 + i)));
        large.back()->send("GET /capture?z=255 HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    for (auto& client : large) {
        EXPECT_EQ(testing::decodeJpeg(client->readAll().body).width, 3264);
    }
    const long held = probe.residentKb() - before;
    RecordProperty("held_kb", static_cast<int>(held));
    // What stays is the last picture of that size, kept to compare the next one with.
    EXPECT_LT(held, static_cast<long>(kSharedPictureBytes / 2 / 1024))
        << clients << " large pictures left " << held << " kB behind";
    EXPECT_EQ(httpGet(port, "/capture?z=10").statusLine, "HTTP/1.1 200 OK");
}

TEST_F(NoiseScreen, RunningOutOfAddressSpaceClosesOneConnectionAndServingGoesOn) {
    if (testing::kUnderSanitizer) {
        GTEST_SKIP() << "a sanitizer reserves terabytes of address space";
    }
    const ProcessProbe probe{server->process().pid()};
    warmUp();
    EXPECT_EQ(RawHttpClient(port).exchange(formPost("/capture", formBodyOfLongEntries(kMiB, 100))).statusLine,
              "HTTP/1.1 200 OK");
    const rlim_t limit = static_cast<rlim_t>(probe.virtualKb()) * 1024 + 64 * kMiB;
    const rlimit addressSpace{limit, limit};
    ASSERT_EQ(prlimit(server->process().pid(), RLIMIT_AS, &addressSpace, nullptr), 0);

    // Form bodies that never end are held by the network thread until memory runs out there.
    const std::string unfinished = "POST /capture HTTP/1.1\r\n" + kFormType +
                                   "Content-Length: " + std::to_string(kMiB) + "\r\n\r\n" +
                                   formBodyOfLongEntries(kMiB - 64, 100);
    std::vector<std::unique_ptr<RawHttpClient>> flood;
    for (int i = 0; i < 150; ++i) {
        flood.push_back(std::make_unique<RawHttpClient>(port));
        try {
            flood.back()->send(unfinished);
        } catch (const std::runtime_error&) { // the server closed this one already
        }
    }
    const auto anyClosed = [&] {
        for (auto& client : flood) {
            if (client->closedByServer()) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(eventually(anyClosed)) << "150 MiB of bodies fitted into 64 MiB";
    flood.clear();

    EXPECT_TRUE(eventually([&] { return httpGet(port, "/capture?z=10").statusLine == "HTTP/1.1 200 OK"; }));
    EXPECT_EQ(httpGet(port, "/capture").header("Content-Type"), "image/jpeg");
    server->process().signal(SIGTERM);
    EXPECT_EQ(server->process().wait(), 0) << server->process().readError();
}

TEST(AbandonedRequests, ClientsThatLeaveBeforeTheirCaptureCostNoCapture) {
    const auto gate = std::make_shared<testing::GrabGate>();
    HttpServer server(
        [gate] {
            auto source = std::make_unique<testing::FakeScreenSource>(320, 240);
            source->beforeGrab = [gate] { gate->passThrough(); };
            return std::make_unique<CaptureWorker>(std::move(source), testing::testPictureTools(),
                                                   StampSeparators{}, testing::fixedLocalTime);
        },
        1);
    server.DefaultPort = 0;
    server.OnCommandGet = ServerCommandGet;
    server.SetActive(true);

    RawHttpClient first(server.boundPort());
    first.send("GET /capture HTTP/1.1\r\n\r\n");
    gate->waitForGrabs(1); // the only capturing thread is busy from here on
    // Fifty requests wait for the busy thread; then their clients leave (a FIN, as a close sends).
    std::vector<std::unique_ptr<RawHttpClient>> gone;
    for (int i = 0; i < 50; ++i) {
        gone.push_back(std::make_unique<RawHttpClient>(server.boundPort()));
        gone.back()->send("GET /capture?z=255 HTTP/1.1\r\n\r\n");
    }
    for (auto& client : gone) {
        client->closeSending();
    }
    // Each is dropped unanswered while the capture is still held, so none can reach a grab later.
    for (auto& client : gone) {
        EXPECT_TRUE(client->closedWithoutAnswer()) << "a request whose client left was answered";
    }
    RawHttpClient live(server.boundPort());
    live.send("GET /capture?z=50 HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(eventually([&] { return server.connectionCount() == 2; }))
        << server.connectionCount() << " connections open";

    gate->open();
    EXPECT_EQ(testing::decodeJpeg(first.readAll().body).width, 320);
    EXPECT_EQ(testing::decodeJpeg(live.readAll().body).width, 160);
    EXPECT_EQ(gate->grabs(), 2) << "captures made for clients that had gone";
    server.SetActive(false);
}

} // namespace
} // namespace vexa
