// Live streams on real loopback sockets, with parts the test hands to a stub stream source.
#include "Eventually.h"
#include "HttpServer.h"
#include "RawHttpClient.h"
#include "StreamReader.h"
#include "StubService.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

using testing::httpGet;
using testing::RawHttpClient;
using testing::RawResponse;
using testing::StreamReader;

/// `body` as one part of the stub's stream.
std::shared_ptr<const std::string> stubPart(const std::string& body) {
    // Content-Length counts the body alone, not the line break that closes the part: "one" gives
    // 3, although five bytes follow the blank line.
    return std::make_shared<const std::string>("--stub\r\nContent-Type: text/plain\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n");
}

// Runs a server whose stream source the test keeps hold of, so that a test can push parts on one
// side and read them from a socket on the other.
class StreamTest : public ::testing::Test {
protected:
    void start(bool withStreams = true, NetworkOptions network = {}) {
        if (withStreams) {
            // Only here does the server learn of the source; without it the source stays idle and
            // its counters stay at zero.
            network.streams = source;
        }
        server = testing::startStubServer(testing::stubWorkers(), 1, std::move(network));
        port = server->boundPort();
    }

    /// A viewer past the response head.
    std::unique_ptr<StreamReader> viewer(const std::string& target = "/stream") {
        auto reader = std::make_unique<StreamReader>(port, target, "stub");
        // Tests push as soon as they have a viewer, so they rely on the subscription being in
        // place once the head has arrived. A part pushed earlier would reach nobody.
        EXPECT_TRUE(reader->head().starts_with("HTTP/1.1 200 OK\r\n"));
        return reader;
    }

    // Declared before the server and therefore destroyed after it: a subscription's deleter locks
    // the source's mutex and erases from its map, so the source must outlive the connections.
    std::shared_ptr<testing::StubStreamSource> source = std::make_shared<testing::StubStreamSource>();
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};

TEST_F(StreamTest, WithoutTheOptionStreamIsAnOrdinaryDocument) {
    start(false);
    const RawResponse response = httpGet(port, "/stream?z=25");
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
    // The stub handler answers only "/stub" and leaves the response for other documents as it is,
    // which gives an empty 200.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(source->subscribeCalls(), 0);
}

TEST_F(StreamTest, TheHeadHasTheSourcesTypeAndNoLength) {
    start();
    // The upper-case path shows that the stream's document is matched in any letter case.
    StreamReader reader(port, "/STREAM?a", "stub");
    const std::string head = reader.head();
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\nConnection: close\r\n")) << head;
    EXPECT_NE(head.find(std::string("Content-Type: ") + testing::StubStreamSource::kContentType + "\r\n"),
              std::string::npos);
    EXPECT_NE(head.find("Cache-Control: no-cache, no-store\r\n"), std::string::npos);
    EXPECT_NE(head.find("Server: Vexa/9.9\r\n"), std::string::npos);
    // A stream has no length known beforehand; the closing of the connection marks its end, as
    // "Connection: close" announces.
    EXPECT_EQ(head.find("Content-Length"), std::string::npos);
}

TEST_F(StreamTest, HeadAndRefusalsAreOrdinaryAnswers) {
    start();
    const RawResponse refused = httpGet(port, "/stream?refuse");
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(refused.header("Content-Length"), "4");
    EXPECT_EQ(refused.body, "full");
    const RawResponse head = httpGet(port, "/stream", "HEAD");
    EXPECT_EQ(head.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.header("Content-Type"), testing::StubStreamSource::kContentType);
    EXPECT_TRUE(head.body.empty());
    // The stub counts a call to subscribe() even when it refuses, so zero shows that the 503 came
    // from check() alone.
    EXPECT_EQ(source->subscribeCalls(), 0) << "neither subscribes";
}

TEST_F(StreamTest, AViewerWhoHasLeftWhenItsRequestIsReadSubscribesToNothing) {
    start();
    // Repeated because the request and the end of sending may reach the server together or one
    // after the other, and both orders must lead to no subscription.
    for (int i = 0; i < 20; ++i) {
        RawHttpClient leaving(port);
        leaving.send("GET /stream HTTP/1.1\r\n\r\n");
        leaving.closeSending();
        const std::string answer = leaving.readAll().raw;
        EXPECT_TRUE(answer.empty()) << answer;
    }
    EXPECT_EQ(source->subscribeCalls(), 0);
    // A viewer who stays does subscribe, so the zero above is not merely a source that was never
    // asked.
    const std::unique_ptr<StreamReader> staying = viewer();
    EXPECT_EQ(source->subscribeCalls(), 1);
}

TEST_F(StreamTest, AViewerWhoTakesNothingForTheStallLimitGivesItsPlaceUp) {
    NetworkOptions network;
    // Long enough for the reading viewer to take each part on a loaded machine under a sanitizer.
    network.streamStallLimit = std::chrono::milliseconds(1000);
    start(true, std::move(network));

    StreamReader silent(port, "/stream?silent", "stub");
    // A small receive buffer limits what the kernel takes in for a viewer who does not read;
    // otherwise more of a part could leave the server and look like progress.
    silent.client().shrinkReceiveBuffer(16 * 1024);
    silent.head();
    const std::unique_ptr<StreamReader> reading = viewer("/stream?reading");
    ASSERT_EQ(source->viewerCount(), 2u);
    // Parts far larger than the sockets hold: the silent viewer's first one stays untaken.
    const std::string big(8 * 1024 * 1024, 'x');
    for (int i = 0; i < 3; ++i) {
        source->push(stubPart(big));
        // Waiting for the reading viewer after each push keeps it from falling behind, so it
        // receives all three parts while the silent one stays at its first.
        const std::optional<std::string> taken = reading->part();
        ASSERT_TRUE(taken) << "the reading viewer was closed";
        EXPECT_EQ(taken->size(), big.size());
    }
    // The silent viewer goes only when the stall limit has run out on the server's side, so the
    // count is polled and not read once.
    EXPECT_TRUE(testing::eventually([&] { return source->viewerCount() == 1; }));
    source->push(stubPart("still there"));
    EXPECT_EQ(reading->part(), "still there") << "a viewer who reads keeps its place";
}

TEST_F(StreamTest, PartsArriveInOrderAndTheEndClosesAfterTheLast) {
    start();
    const std::unique_ptr<StreamReader> reader = viewer();
    for (const std::string body : {"one", "two", "three"}) {
        source->push(stubPart(body));
        // Each part is read before the next is pushed. Pushed in one go, an earlier part could be
        // skipped in favour of a newer one.
        EXPECT_EQ(reader->part(), body);
    }
    source->push(nullptr);
    EXPECT_EQ(reader->part(), std::nullopt);
    // Read without polling: the server has to release the subscription before the client can see
    // the connection close.
    EXPECT_EQ(source->viewerCount(), 0u) << "the end let go of the subscription";
}

TEST_F(StreamTest, AReaderThatStopsSkipsPartsInsteadOfQueueingThem) {
    start();
    StreamReader slow(port, "/stream", "stub");
    slow.client().shrinkReceiveBuffer(16 * 1024);
    slow.head();
    // 40 numbered parts of 256 KiB: 10 MiB, more than the sockets hold, while the reader reads nothing.
    constexpr int kParts = 40;
    for (int i = 1; i <= kParts; ++i) {
        std::string body(256 * 1024, 'x');
        const std::string number = std::to_string(i) + " ";
        // The number overwrites the first bytes in place, so each body keeps its 256 KiB: part 7
        // starts with "7 " and the rest is "x".
        body.replace(0, number.size(), number);
        source->push(stubPart(body));
    }
    // The event loop takes posted work in order: once another client is answered, every part has
    // been offered to the slow connection.
    EXPECT_EQ(httpGet(port, "/stub?after").body, "after");
    // The end is pushed before the reader takes up reading again, so the newest part must still go
    // out ahead of the closing.
    source->push(nullptr);
    std::vector<int> numbers;
    while (const std::optional<std::string> part = slow.part()) {
        numbers.push_back(std::stoi(part->substr(0, part->find(' '))));
    }
    // An empty list must stop the test here, as back() below needs an element.
    ASSERT_FALSE(numbers.empty());
    // Sorted and without equal neighbours means strictly rising: 1, 2, 40 passes, while 1, 1, 40
    // would be a part sent twice.
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) &&
                std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end())
        << ::testing::PrintToString(numbers);
    EXPECT_EQ(numbers.back(), kParts) << "the newest part is always sent";
    EXPECT_LT(numbers.size(), static_cast<std::size_t>(kParts)) << "nothing was skipped";
}

TEST_F(StreamTest, StoppingEndsEveryStreamAtOnce) {
    start();
    std::vector<std::unique_ptr<StreamReader>> viewers;
    for (const char* target : {"/stream?a", "/stream?b", "/stream?c"}) {
        viewers.push_back(viewer(target));
    }
    source->push(stubPart("first"));
    // Reading a part from each viewer first makes sure that all three streams are running when the
    // stop comes.
    for (auto& reader : viewers) {
        EXPECT_EQ(reader->part(), "first");
    }
    server->SetActive(false);
    // The stub's stop() only drops the sinks and pushes no end, so the ends read below come from
    // the server closing the connections.
    EXPECT_EQ(source->stops(), 1);
    EXPECT_EQ(source->viewerCount(), 0u);
    for (auto& reader : viewers) {
        EXPECT_EQ(reader->part(), std::nullopt);
    }
}

TEST_F(StreamTest, AStreamRequestArrivingDuringTheStopStartsNoStream) {
    start();
    // Connected before the stop begins, so that the request can still be sent on an open
    // connection while the server shuts down.
    RawHttpClient late(port);
    // No count of calls can be -1, so the comparison below also fails if the hook never ran.
    int subscribedAtStop = -1;
    // The stub calls the hook after letting go of its mutex; subscribeCalls() locks that mutex and
    // would otherwise block here.
    source->duringStop = [&] {
        // The streams have stopped; the server has not yet closed its connections.
        subscribedAtStop = source->subscribeCalls();
        late.send("GET /stream HTTP/1.1\r\n\r\n");
    };
    server->SetActive(false);
    EXPECT_TRUE(late.closedWithoutAnswer());
    EXPECT_EQ(source->subscribeCalls(), subscribedAtStop) << "a stream began after the streams' stop";
    EXPECT_EQ(source->viewerCount(), 0u);
}

} // namespace
} // namespace vexa
