// The capture service's live streams served by the HTTP server on real loopback sockets: viewers
// sharing channels, the stream's parameters and the channels' end at the stop, from fake screens.
#include "CaptureEndpoint.h"
#include "CaptureTestSupport.h"
#include "HttpServer.h"
#include "JpegDecode.h"
#include "RawHttpClient.h"
#include "StreamHub.h"
#include "StreamReader.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::RawHttpClient;
using testing::RawResponse;
using testing::StreamReader;

RawResponse get(const std::string& address, std::uint16_t port, const std::string& target) {
    RawHttpClient client(address, port);
    return client.exchange("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
}

class StreamTest : public ::testing::Test {
protected:
    /// A server on port 0 streaming a 200x100 red screen; every grab is counted.
    void startStreaming() {
        hub = std::make_shared<StreamHub>(workerFactory(), kMaxStreamViewers);
        server = std::make_unique<HttpServer>(workerFactory(), 2);
        server->OnCommandGet = ServerCommandGet;
        server->ServerSoftware = "Vexa/9.9";
        server->DefaultPort = 0;
        server->Network.streams = hub;
        server->SetActive(true);
        port = server->boundPort();
    }

    WorkerFactory workerFactory() {
        return [this] {
            auto source = std::make_unique<testing::FakeScreenSource>(200, 100);
            source->fill(0, 0, 200, 100, 255, 0, 0);
            source->beforeGrab = [this] { ++grabs; };
            return std::make_unique<CaptureWorker>(std::move(source), testing::testPictureTools(),
                                                   StampSeparators{}, testing::fixedLocalTime);
        };
    }

    std::atomic<int> grabs{0};
    std::shared_ptr<StreamHub> hub;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};

TEST_F(StreamTest, SixteenViewersShareOneCapturePerFrameAndTheSeventeenthGets503) {
    startStreaming();
    std::vector<std::unique_ptr<StreamReader>> viewers;
    for (std::size_t i = 0; i < kMaxStreamViewers; ++i) {
        // Two parameter sets, eight viewers each; "Z" and "T" in other letter case are the same set.
        viewers.push_back(std::make_unique<StreamReader>(
            port, i % 2 == 0 ? "/stream?z=50&t&fps=10" : "/STREAM?fps=10&T=1&Z=50&fps=99", kStreamBoundary));
        const std::string head = viewers.back()->head();
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
        EXPECT_NE(head.find("Content-Type: multipart/x-mixed-replace; boundary=vexa-frame\r\n"),
                  std::string::npos);
        EXPECT_EQ(head.find("Content-Length"), std::string::npos);
    }
    EXPECT_EQ(hub->viewerCount(), kMaxStreamViewers);
    EXPECT_EQ(hub->channelCount(), 1u) << "fps=99 is brought into 1..30 after the first fps was taken";

    const RawResponse refused = get("127.0.0.1", port, "/stream?z=50&t&fps=10");
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 503 Service Unavailable");

    const auto begin = std::chrono::steady_clock::now();
    const int grabsBefore = grabs.load();
    constexpr int kParts = 15;
    for (auto& viewer : viewers) {
        for (int i = 0; i < kParts; ++i) {
            const std::optional<std::string> part = viewer->part();
            ASSERT_TRUE(part.has_value());
            if (i == 0) {
                const testing::DecodedJpeg picture = testing::decodeJpeg(*part);
                EXPECT_EQ(picture.width, 100);
                EXPECT_EQ(picture.height, 50);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const int made = grabs.load() - grabsBefore;
    // 16 x 15 parts were read; the channel made about one picture per tick for all of them.
    EXPECT_LE(made, static_cast<int>(seconds * 10) + 3) << made << " captures in " << seconds << " s";
    EXPECT_GE(made, kParts - 3);
    viewers.clear();
    StreamReader again(port, "/stream?z=50&fps=10", kStreamBoundary);
    EXPECT_TRUE(again.head().starts_with("HTTP/1.1 200 OK\r\n")) << "room again once viewers left";
}

TEST_F(StreamTest, BadParametersAndHeadAreAnsweredLikeCapture) {
    startStreaming();
    const RawResponse bad = get("127.0.0.1", port, "/stream?z=abc");
    EXPECT_EQ(bad.statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(bad.body, "'abc' は整数ではありません");
    EXPECT_EQ(get("127.0.0.1", port, "/stream?fps=ten").body, "'ten' は整数ではありません");
    RawHttpClient head(port);
    const RawResponse headOnly = head.exchange("HEAD /stream HTTP/1.1\r\n\r\n");
    EXPECT_EQ(headOnly.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(headOnly.header("Content-Type"), "multipart/x-mixed-replace; boundary=vexa-frame");
    EXPECT_TRUE(headOnly.body.empty());
}

TEST_F(StreamTest, StoppingEndsEveryStreamAtOnce) {
    startStreaming();
    std::vector<std::unique_ptr<StreamReader>> viewers;
    const auto firstPart = std::chrono::steady_clock::now();
    for (const char* target : {"/stream?fps=30", "/stream?z=25&d&fps=1", "/stream?t"}) {
        viewers.push_back(std::make_unique<StreamReader>(port, target, kStreamBoundary));
        viewers.back()->head();
        ASSERT_TRUE(viewers.back()->part().has_value());
    }
    const auto begin = std::chrono::steady_clock::now();
    server->SetActive(false);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_LT(stopped - begin, kTerminateWaitTime);
    EXPECT_EQ(hub->channelCount(), 0u);
    // Parts made before the stop may still be on their way (at 30 a second on a busy machine, a
    // few); none is made after it, and every stream ends.
    const auto madeBeforeTheStop =
        3 + 30 * std::chrono::duration_cast<std::chrono::milliseconds>(stopped - firstPart).count() / 1000;
    for (auto& viewer : viewers) {
        std::optional<std::string> part;
        long long after = 0;
        while ((part = viewer->part())) {
            ++after;
        }
        EXPECT_LE(after, madeBeforeTheStop);
    }
}

} // namespace
} // namespace vexa
