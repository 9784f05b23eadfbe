// The HTTP server on real loopback sockets, capturing from fake screens.
#include "HttpServer.h"

#include "CaptureEndpoint.h"
#include "CaptureTestSupport.h"
#include "GrabGate.h"
#include "HttpRequestReader.h"
#include "JpegDecode.h"
#include "RawHttpClient.h"
#include "Sanitizers.h"
#include "ServiceError.h"

#include <arpa/inet.h>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexa {
namespace {

using testing::httpGet;
using testing::RawHttpClient;
using testing::RawResponse;

class HttpServerTest : public ::testing::Test {
protected:
    void start(std::size_t workers = 2, long long requestedPort = 0) {
        server = std::make_unique<HttpServer>(
            [this] {
                auto source = std::make_unique<testing::FakeScreenSource>(200, 100);
                source->fill(0, 0, 200, 100, 255, 0, 0);
                if (gate) {
                    source->beforeGrab = [gate = gate] { gate->passThrough(); };
                }
                return std::make_unique<CaptureWorker>(std::move(source), testing::testPictureTools(),
                                                       StampSeparators{}, testing::fixedLocalTime);
            },
            workers);
        server->DefaultPort = requestedPort;
        server->OnCommandGet = ServerCommandGet;
        server->ServerSoftware = "Vexa/9.9";
        server->SetActive(true);
        this->port = server->boundPort();
    }

    void TearDown() override {
        if (gate) {
            gate->open();
        }
    }

    std::shared_ptr<testing::GrabGate> gate;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};

TEST_F(HttpServerTest, AnswersACaptureWithExactHeadersAndCloses) {
    start();
    ASSERT_NE(port, 0);
    const RawResponse response = httpGet(port, "/capture");
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    ASSERT_EQ(response.headers.size(), 4u);
    EXPECT_EQ(response.headers[0], (std::pair<std::string, std::string>{"Connection", "close"}));
    EXPECT_EQ(response.headers[1], (std::pair<std::string, std::string>{"Content-Type", "image/jpeg"}));
    EXPECT_EQ(response.headers[2].first, "Content-Length");
    EXPECT_EQ(response.headers[2].second, std::to_string(response.body.size()));
    EXPECT_EQ(response.headers[3], (std::pair<std::string, std::string>{"Server", "Vexa/9.9"}));
    const testing::DecodedJpeg picture = testing::decodeJpeg(response.body);
    EXPECT_EQ(picture.width, 200);
    EXPECT_EQ(picture.height, 100);
    EXPECT_GT(picture.at(100, 50)[0], 240);
}

TEST_F(HttpServerTest, ServesEveryMethodAndDocumentAsStated) {
    start();
    const std::string form = "application/x-www-form-urlencoded";
    const struct {
        const char* name;
        std::string request;
        const char* status;
        int width; // of the picture; 0: empty stream; -1: empty page
    } rows[] = {
        {"half with stamp", "GET /capture?z=50&d&t HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", 100},
        {"keep-alive asked", "GET /capture HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.1 200 OK",
         200},
        {"percent-encoded", "GET /%63apture?z=%2B50 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", 100},
        {"backslash", "GET \\capture HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", 200},
        {"absolute", "GET http://somewhere.example/capture?z=25 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", 50},
        {"form post",
         "POST /capture HTTP/1.1\r\nContent-Type: " + form + "\r\nContent-Length: 6\r\n\r\nz=25&t",
         "HTTP/1.1 200 OK", 50},
        {"other post body",
         "POST /capture HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nz=25",
         "HTTP/1.1 200 OK", 200},
        {"zero", "GET /capture?z=256 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", 0},
        {"other document", "GET /capture/ HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", -1},
        {"root", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RawHttpClient client(port);
        const RawResponse response = client.exchange(row.request);
        EXPECT_EQ(response.statusLine, row.status);
        EXPECT_EQ(response.header("Connection"), "close");
        if (row.width < 0) {
            EXPECT_EQ(response.header("Content-Type"), "text/html");
            EXPECT_FALSE(response.hasHeader("Content-Length"));
            EXPECT_TRUE(response.body.empty());
        } else if (row.width == 0) {
            EXPECT_EQ(response.header("Content-Type"), "image/jpeg");
            EXPECT_EQ(response.header("Content-Length"), "0");
            EXPECT_TRUE(response.body.empty());
        } else {
            EXPECT_EQ(testing::decodeJpeg(response.body).width, row.width);
        }
    }
}

TEST_F(HttpServerTest, HeadGetsTheHeadersOfGetWithoutBody) {
    start();
    const RawResponse get = httpGet(port, "/capture?z=50");
    const RawResponse head = httpGet(port, "/capture?z=50", "HEAD");
    EXPECT_EQ(head.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.headers, get.headers); // same picture of a still screen, same length
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(head.raw.size(), head.raw.find("\r\n\r\n") + 4);
}

TEST_F(HttpServerTest, FailureIsA500WithTheEscapedMessage) {
    start();
    const RawResponse response = httpGet(port, "/capture?z=%3Cb%3E");
    EXPECT_EQ(response.statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(response.header("Content-Type"), "text/html");
    EXPECT_EQ(response.body, "'&lt;b&gt;' は整数ではありません");
    EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
    EXPECT_EQ(response.header("Server"), "Vexa/9.9");
}

TEST_F(HttpServerTest, ClosesWithoutAnswerOnRefusedRequests) {
    start();
    for (const std::string& request : std::vector<std::string>{
             "PUT /capture HTTP/1.1\r\n\r\n", "OPTIONS * HTTP/1.1\r\n\r\n", "NOBLANK\r\n\r\n",
             "GET /capture HTTP/1.1\r\nAuthorization: Digest a=b\r\n\r\n",
             "GET /" + std::string(kMaxLineBytes, 'a') + " HTTP/1.1\r\n\r\n"}) {
        RawHttpClient client(port);
        client.send(request);
        EXPECT_TRUE(client.closedWithoutAnswer()) << request.substr(0, 40);
    }
    // Still serving.
    EXPECT_EQ(httpGet(port, "/").statusLine, "HTTP/1.1 200 OK");
}

TEST_F(HttpServerTest, PostBodyUntilTheClientCloses) {
    start();
    RawHttpClient client(port);
    client.send("POST /capture HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\nz=25");
    client.closeSending();
    EXPECT_EQ(testing::decodeJpeg(client.readAll().body).width, 50);
}

TEST_F(HttpServerTest, ConcurrentClientsAllGetWholePictures) {
    start(2);
    std::vector<std::future<RawResponse>> answers;
    for (int i = 0; i < 12; ++i) {
        answers.push_back(std::async(std::launch::async, [this] { return httpGet(port, "/capture?d&t"); }));
    }
    for (auto& answer : answers) {
        const RawResponse response = answer.get();
        ASSERT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
        EXPECT_EQ(testing::decodeJpeg(response.body).height, 100);
    }
}

TEST_F(HttpServerTest, IdleAndSlowClientsDelayNobody) {
    start(1);
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<RawHttpClient>(port));
        if (i % 2 == 0) {
            idle.back()->send("GET /capture HTTP/1.1\r\nHost: half"); // half a request, then nothing
        }
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(httpGet(port, "/capture?z=10").statusLine, "HTTP/1.1 200 OK");
    }
    EXPECT_GE(server->connectionCount(), 100u);
    // The slow ones are still served once they finish their requests.
    idle[0]->send("\r\n\r\n");
    EXPECT_EQ(idle[0]->readAll().statusLine, "HTTP/1.1 200 OK");
}

TEST_F(HttpServerTest, StopClosesConnectionsAndWaitsForTheRunningCapture) {
    gate = std::make_shared<testing::GrabGate>();
    start(1);
    RawHttpClient capturing(port);
    capturing.send("GET /capture HTTP/1.1\r\n\r\n");
    RawHttpClient idle(port);
    gate->waitForGrabs(1);

    auto stopped = std::async(std::launch::async, [this] { server->SetActive(false); });
    EXPECT_TRUE(capturing.closedWithoutAnswer());
    EXPECT_TRUE(idle.closedWithoutAnswer());
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the stop returned while a capture still ran";
    gate->open();
    stopped.get();
    EXPECT_FALSE(server->Active());
    EXPECT_THROW(RawHttpClient{port}, std::runtime_error) << "still listening";
}

TEST_F(HttpServerTest, StopTimesOutWhileACaptureOutlastsTheWait) {
    gate = std::make_shared<testing::GrabGate>();
    start(1);
    RawHttpClient capturing(port);
    capturing.send("GET /capture HTTP/1.1\r\n\r\n");
    gate->waitForGrabs(1);
    try {
        server->SetActive(false);
        FAIL() << "no timeout";
    } catch (const ServiceError& error) {
        EXPECT_STREQ(error.what(), "Terminate Thread Timeout");
    }
    EXPECT_TRUE(server->Active());
    EXPECT_THROW(RawHttpClient{port}, std::runtime_error) << "still listening after the timeout";
    gate->open();
    server->SetActive(false);
    EXPECT_FALSE(server->Active());
}

TEST_F(HttpServerTest, StartFailuresCarryTheSocketMessages) {
    start();
    HttpServer second([] { return std::unique_ptr<CaptureWorker>(); });
    second.DefaultPort = port;
    try {
        second.SetActive(true);
        FAIL() << "bound a port in use";
    } catch (const ServiceError& error) {
        EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.Active());

    for (const long long outside : {-1LL, 65536LL, 70000LL}) {
        second.DefaultPort = outside;
        EXPECT_THROW(second.SetActive(true), ServiceError);
        EXPECT_FALSE(second.Active());
    }
}

TEST_F(HttpServerTest, OtherSocketErrorsUseTheErrnoLayout) {
    if (testing::kUnderSanitizer) {
        GTEST_SKIP() << "the sanitizers' own checks fail without free descriptors";
    }
    // With no descriptor left, the event loop and the socket cannot be made.
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit exhausted = saved;
    exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &exhausted);
    std::string message;
    {
        HttpServer starved([] { return std::unique_ptr<CaptureWorker>(); });
        starved.DefaultPort = 0;
        try {
            starved.SetActive(true);
        } catch (const ServiceError& error) {
            message = error.what();
        }
        EXPECT_FALSE(starved.Active());
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(message, "Socket Error # 24\r\nToo many open files");

    if (geteuid() != 0) { // root may bind privileged ports
        HttpServer privileged([] { return std::unique_ptr<CaptureWorker>(); });
        privileged.DefaultPort = 1;
        try {
            privileged.SetActive(true);
            ADD_FAILURE() << "bound port 1 without privileges";
        } catch (const ServiceError& error) {
            EXPECT_EQ(std::string(error.what()), "Socket Error # 13\r\nPermission denied");
        }
    }
}

TEST_F(HttpServerTest, StartsAgainOnTheSamePortAfterServing) {
    start();
    const std::uint16_t first = port;
    EXPECT_EQ(httpGet(port, "/capture?z=10").statusLine, "HTTP/1.1 200 OK");
    server->SetActive(false);
    start(2, first);
    EXPECT_EQ(port, first);
    EXPECT_EQ(httpGet(port, "/capture?z=10").statusLine, "HTTP/1.1 200 OK");
}

} // namespace
} // namespace vexa
