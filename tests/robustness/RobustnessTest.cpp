// vexa-server under load and faults: many idle connections, vanishing clients, limits, memory
// over many captures, running out of descriptors; and an in-process stop while captures run.
#include "CaptureEndpoint.h"
#include "CaptureTestSupport.h"
#include "Eventually.h"
#include "HttpRequestReader.h"
#include "HttpServer.h"
#include "JpegDecode.h"
#include "ProcessProbe.h"
#include "RawHttpClient.h"
#include "RootPicture.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "XvfbServer.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace vexa {
namespace {

using testing::eventually;
using testing::httpGet;
using testing::ProcessProbe;
using testing::RawHttpClient;
using testing::RawResponse;

/// Bursts of concurrent captures, so that every capturing thread has opened its display
/// connection and made its buffers before anything is counted.
void warmUpEveryWorker(std::uint16_t port) {
    for (int burst = 0; burst < 3; ++burst) {
        std::vector<std::future<RawResponse>> answers;
        for (int i = 0; i < 8; ++i) {
            answers.push_back(
                std::async(std::launch::async, [port] { return httpGet(port, "/capture?z=255"); }));
        }
        for (auto& answer : answers) {
            ASSERT_EQ(answer.get().statusLine, "HTTP/1.1 200 OK");
        }
    }
}

class LoadedServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::raiseDescriptorLimit(); }

    void SetUp() override {
        testing::BgrxPicture picture{320, 240, std::vector<std::uint8_t>(320 * 240 * 4)};
        picture.fill(0, 0, 320, 240, 30, 90, 200);
        testing::showOnRootWindow(xvfb.displayName(), picture);
    }

    std::unique_ptr<testing::ServerProcess> startServer(const std::string& program = VEXA_SERVER_PATH,
                                                        std::vector<std::string> arguments = {"--port",
                                                                                              "0"}) {
        auto server = std::make_unique<testing::ServerProcess>(program, xvfb.displayName(), arguments);
        EXPECT_NE(server->port(), 0) << server->startLine();
        return server;
    }

    testing::XvfbServer xvfb{testing::XvfbServer::Options{320, 240, 24, true}};
};

TEST_F(LoadedServer, ServesTwoHundredCapturesWhileAThousandIdleConnectionsAreHeld) {
    const auto server = startServer();
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<RawHttpClient>(server->port()));
        if (i % 2) {
            idle.back()->send("GET /capture?z=5 HTTP/1.1\r\n"); // a request that never ends
        }
    }

    std::atomic<int> answered{0};
    std::vector<std::future<void>> clients;
    for (int client = 0; client < 4; ++client) {
        clients.push_back(std::async(std::launch::async, [&] {
            for (int i = 0; i < 50; ++i) {
                const RawResponse response = httpGet(server->port(), "/capture?z=50&t");
                if (response.statusLine == "HTTP/1.1 200 OK" &&
                    testing::decodeJpeg(response.body).width == 160) {
                    ++answered;
                }
            }
        }));
    }
    for (auto& client : clients) {
        client.get();
    }
    EXPECT_EQ(answered.load(), 200);

    // The idle ones were held, not dropped: finishing a request still gets it answered.
    for (int i : {1, 501, 999}) {
        idle[static_cast<std::size_t>(i)]->send("\r\n");
        EXPECT_EQ(idle[static_cast<std::size_t>(i)]->readAll().statusLine, "HTTP/1.1 200 OK");
    }
    EXPECT_GE(ProcessProbe{server->process().pid()}.openDescriptors(), 1000);
}

TEST_F(LoadedServer, ClientsThatVanishCostNothingLasting) {
    const auto server = startServer();
    const ProcessProbe probe{server->process().pid()};
    warmUpEveryWorker(server->port());
    // At rest once the warm-up's connections have ended their lingering close.
    const auto noConnections = [&] { return testing::connectionsOnLocalPort(server->port()) == 0; };
    ASSERT_TRUE(eventually(noConnections));
    const int descriptorsAtRest = probe.openDescriptors();
    const int threadsAtRest = probe.threads();

    for (int i = 0; i < 50; ++i) {
        RawHttpClient midRequest(server->port());
        midRequest.send("GET /capture?z=200 HTTP/1.1\r\nHost: somewh");
    }
    for (int i = 0; i < 50; ++i) {
        RawHttpClient midResponse(server->port()); // asks for a large picture, reads nothing, goes
        midResponse.send("GET /capture?z=255 HTTP/1.1\r\n\r\n");
    }
    EXPECT_TRUE(eventually([&] { return probe.openDescriptors() == descriptorsAtRest; }))
        << probe.openDescriptors() << " descriptors open, " << descriptorsAtRest << " at rest";
    EXPECT_EQ(probe.threads(), threadsAtRest);
    EXPECT_EQ(httpGet(server->port(), "/capture?z=10").statusLine, "HTTP/1.1 200 OK");
}

TEST_F(LoadedServer, LinesAtTheLimitAreServedAndLongerOnesRefused) {
    const auto server = startServer();
    const auto requestLine = [](std::size_t length) {
        const std::string start = "GET /capture?z=10&x=";
        const std::string end = " HTTP/1.1";
        return start + std::string(length - start.size() - end.size(), 'a') + end;
    };
    {
        RawHttpClient client(server->port());
        EXPECT_EQ(client.exchange(requestLine(kMaxLineBytes) + "\r\n\r\n").statusLine, "HTTP/1.1 200 OK");
    }
    {
        RawHttpClient client(server->port());
        client.send(requestLine(kMaxLineBytes + 1) + "\r\n\r\n");
        EXPECT_TRUE(client.closedWithoutAnswer());
    }
    {
        RawHttpClient client(server->port());
        EXPECT_EQ(client
                      .exchange("GET /capture?z=10 HTTP/1.1\r\nX: " + std::string(kMaxLineBytes - 3, 'h') +
                                "\r\n\r\n")
                      .statusLine,
                  "HTTP/1.1 200 OK");
    }
    {
        RawHttpClient client(server->port());
        client.send("GET /capture HTTP/1.1\r\nX: " + std::string(kMaxLineBytes * 4, 'h'));
        EXPECT_TRUE(client.closedWithoutAnswer());
    }
}

TEST_F(LoadedServer, MemoryStaysFlatOverAThousandCaptures) {
    if (testing::kUnderSanitizer) {
        GTEST_SKIP() << "resident memory is meaningless under a sanitizer's quarantine";
    }
    const auto server = startServer();
    const ProcessProbe probe{server->process().pid()};
    const auto target = [](int i) { return i % 2 ? "/capture?d&t" : "/capture?z=50"; };
    warmUpEveryWorker(server->port());
    const long before = probe.residentKb();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(httpGet(server->port(), target(i)).statusLine, "HTTP/1.1 200 OK");
    }
    const long after = probe.residentKb();
    RecordProperty("rss_before_kb", static_cast<int>(before));
    RecordProperty("rss_after_kb", static_cast<int>(after));
    EXPECT_LT(after, before + before / 20)
        << "resident memory grew from " << before << " kB to " << after << " kB";
}

TEST_F(LoadedServer, ListenerSurvivesRunningOutOfDescriptors) {
    if (testing::kUnderSanitizer) {
        GTEST_SKIP() << "the sanitizers' own checks fail without free descriptors";
    }
    const auto server =
        startServer("/bin/sh", {"-c", "ulimit -n 48 && exec \"$0\" --port 0", VEXA_SERVER_PATH});
    // Every worker opens its display connection first, so only the clients exhaust the table.
    warmUpEveryWorker(server->port());
    std::vector<std::unique_ptr<RawHttpClient>> flood;
    for (int i = 0; i < 80; ++i) {
        flood.push_back(std::make_unique<RawHttpClient>(server->port()));
    }
    flood.clear(); // give the descriptors back

    EXPECT_TRUE(
        eventually([&] { return httpGet(server->port(), "/capture?z=10").statusLine == "HTTP/1.1 200 OK"; }));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(httpGet(server->port(), "/capture?z=10").statusLine, "HTTP/1.1 200 OK");
    }
}

TEST(ServerStop, StopWhileTwentyCapturesRunLeavesNoThreadOrDescriptor) {
    std::thread([] {}).join(); // a sanitizer starts its own helper thread with the first thread
    const ProcessProbe self{getpid()};
    const int threadsBefore = self.threads();
    const int descriptorsBefore = self.openDescriptors();
    {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> inside{0};
        HttpServer server(
            [&] {
                auto source = std::make_unique<testing::FakeScreenSource>(64, 64);
                source->beforeGrab = [&] {
                    ++inside;
                    released.wait();
                };
                return std::make_unique<CaptureWorker>(std::move(source), testing::testPictureTools(),
                                                       StampSeparators{}, testing::fixedLocalTime);
            },
            4);
        server.DefaultPort = 0;
        server.OnCommandGet = ServerCommandGet;
        server.SetActive(true);

        std::vector<std::unique_ptr<RawHttpClient>> clients;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<RawHttpClient>(server.boundPort()));
            clients.back()->send("GET /capture HTTP/1.1\r\n\r\n");
        }
        ASSERT_TRUE(eventually([&] { return inside.load() == 4; })); // every worker busy, 16 queued

        auto stopped = std::async(std::launch::async, [&] { server.SetActive(false); });
        for (auto& client : clients) {
            EXPECT_TRUE(client->closedWithoutAnswer());
        }
        release.set_value();
        stopped.get();
        EXPECT_EQ(inside.load(), 4) << "queued captures ran after the stop";
    }
    EXPECT_EQ(self.threads(), threadsBefore);
    EXPECT_EQ(self.openDescriptors(), descriptorsBefore);
}

} // namespace
} // namespace vexa
