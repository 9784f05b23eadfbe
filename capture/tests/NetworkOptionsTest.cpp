// The server's opt-in network options on real loopback sockets: addresses, client networks,
// passwords and live streams, capturing from fake screens.
#include "BasicCredentials.h"
#include "CaptureEndpoint.h"
#include "CaptureTestSupport.h"
#include "FailureThrottle.h"
#include "HttpServer.h"
#include "JpegDecode.h"
#include "PasswordFile.h"
#include "RawHttpClient.h"
#include "ServiceError.h"
#include "StreamHub.h"
#include "TimingMedians.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <system_error>
#include <thread>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using testing::RawHttpClient;
using testing::RawResponse;

/// Threads of this process at this moment.
std::size_t threadCount() {
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        closedir(tasks);
    }
    return count;
}

RawResponse get(const std::string& address, std::uint16_t port, const std::string& target,
                const std::string& headers = {}, const std::string& from = {}) {
    RawHttpClient client(address, port, from);
    return client.exchange("GET " + target + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n");
}

NetworkOptions listeningOn(std::vector<std::string> addresses) {
    NetworkOptions options;
    options.bindAddresses = std::move(addresses);
    return options;
}

std::string basic(const std::string& user, const std::string& password) {
    return "Authorization: Basic " + encodeBase64(user + ":" + password) + "\r\n";
}

class NetworkOptions_ : public ::testing::Test {
protected:
    /// A server on port 0 capturing a 200x100 red screen; every grab is counted.
    void start(NetworkOptions options, std::size_t workers = 2) {
        options.log = [this](const std::string& line) {
            const std::lock_guard lock(logMutex);
            logLines.push_back(line);
        };
        server = std::make_unique<HttpServer>(workerFactory(), workers);
        server->OnCommandGet = ServerCommandGet;
        server->ServerSoftware = "Vexa/9.9";
        server->DefaultPort = 0;
        server->Network = std::move(options);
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

    std::vector<std::string> logged() {
        const std::lock_guard lock(logMutex);
        return logLines;
    }

    std::atomic<int> grabs{0};
    std::mutex logMutex;
    std::vector<std::string> logLines;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};

using BindTest = NetworkOptions_;

TEST_F(BindTest, ListensOnlyOnTheChosenAddresses) {
    start(listeningOn({"127.0.0.2"}));
    EXPECT_EQ(server->boundAddresses(), std::vector<std::string>{"127.0.0.2:" + std::to_string(port)});
    EXPECT_EQ(get("127.0.0.2", port, "/capture").statusLine, "HTTP/1.1 200 OK");
    try {
        RawHttpClient elsewhere("127.0.0.1", port);
        ADD_FAILURE() << "127.0.0.1 answered";
    } catch (const std::system_error& refused) {
        EXPECT_EQ(refused.code().value(), ECONNREFUSED);
    }
}

TEST_F(BindTest, ServesIpv6AndSeveralAddressesOnOnePort) {
    start(listeningOn({"::1", "127.0.0.2", "127.0.0.3"}));
    const std::string p = std::to_string(port);
    EXPECT_EQ(server->boundAddresses(),
              (std::vector<std::string>{"[::1]:" + p, "127.0.0.2:" + p, "127.0.0.3:" + p}));
    for (const char* address : {"::1", "127.0.0.2", "127.0.0.3"}) {
        const RawResponse response = get(address, port, "/capture?z=50");
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK") << address;
        EXPECT_EQ(testing::decodeJpeg(response.body).width, 100) << address;
    }
    EXPECT_THROW(RawHttpClient("127.0.0.1", port), std::system_error);
}

TEST_F(BindTest, AnAddressThatCannotBeBoundFailsTheStartAndNamesIt) {
    const struct {
        std::vector<std::string> addresses;
        const char* message;
    } rows[] = {
        {{"192.0.2.1"}, "Socket Error # 99\r\nCannot assign requested address (192.0.2.1:0)"},
        {{"127.0.0.2", "not-an-address"}, "'not-an-address' is not an address to listen on"},
    };
    for (const auto& row : rows) {
        HttpServer failing(workerFactory(), 1);
        failing.DefaultPort = 0;
        failing.Network.bindAddresses = row.addresses;
        try {
            failing.SetActive(true);
            ADD_FAILURE() << row.message;
        } catch (const ServiceError& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
        EXPECT_TRUE(failing.boundAddresses().empty());
    }
    // The same port taken on one of two addresses frees the other again.
    start(listeningOn({"127.0.0.2"}));
    HttpServer second(workerFactory(), 1);
    second.DefaultPort = port;
    second.Network.bindAddresses = {"127.0.0.3", "127.0.0.2"};
    EXPECT_THROW(second.SetActive(true), ServiceError);
    EXPECT_THROW(RawHttpClient("127.0.0.3", port), std::system_error) << "the first address was let go";
}

using AllowTest = NetworkOptions_;

TEST_F(AllowTest, OtherClientsAreClosedAtOnceWithoutThreadOrConnectionAndLoggedOncePerMinute) {
    NetworkOptions options;
    options.allow.add("127.0.0.2/32,::1");
    start(std::move(options));
    EXPECT_EQ(get("127.0.0.1", port, "/capture", {}, "127.0.0.2").statusLine, "HTTP/1.1 200 OK");

    const std::size_t threadsBefore = threadCount();
    for (int i = 0; i < 200; ++i) {
        RawHttpClient refused("127.0.0.1", port, "127.0.0.3");
        refused.send("GET /capture HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(refused.closedWithoutAnswer());
    }
    EXPECT_EQ(server->connectionCount(), 0u);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(grabs.load(), 1) << "only the allowed client's capture ran";
    EXPECT_EQ(logged(),
              std::vector<std::string>{"refused a connection from 127.0.0.3 (not an allowed network)"});
    RawHttpClient("127.0.0.1", port, "127.0.0.4").closedWithoutAnswer();
    EXPECT_EQ(logged().size(), 2u) << "another address has a line of its own";
}

class PasswordTest : public NetworkOptions_ {
protected:
    void SetUp() override {
        static const std::string hash = hashPassword("s3cret");
        NetworkOptions options;
        options.passwords =
            std::make_shared<PasswordFile>(PasswordFile::parse("alice:" + hash + "\n", "users"));
        start(std::move(options));
    }
};

TEST_F(PasswordTest, OnlyTheRightCredentialsGetThePicture) {
    const struct {
        const char* name;
        std::string headers;
        bool answered;
    } rows[] = {
        {"right", basic("alice", "s3cret"), true},
        {"scheme in lower case", "Authorization: basic " + encodeBase64("alice:s3cret") + "\r\n", true},
        {"wrong password", basic("alice", "s3cret!"), false},
        {"missing", "", false},
        {"user not in the file", basic("mallory", "s3cret"), false},
        {"malformed Base64", "Authorization: Basic YWxpY2U6czNjcmV0=\r\n", false},
        {"no colon", "Authorization: Basic " + encodeBase64("alice") + "\r\n", false},
        {"very long", basic("alice", std::string(12000, 'x')), false},
    };
    int source = 10; // each row from its own address, so that failures are not slowed down
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RawResponse response =
            get("127.0.0.1", port, "/capture", row.headers, "127.0.0." + std::to_string(source++));
        if (row.answered) {
            EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
            EXPECT_EQ(testing::decodeJpeg(response.body).width, 200);
        } else {
            EXPECT_EQ(response.statusLine, "HTTP/1.1 401 Unauthorized");
            EXPECT_EQ(response.header("WWW-Authenticate"), "Basic realm=\"Vexa\", charset=\"UTF-8\"");
            EXPECT_EQ(response.header("Connection"), "close");
            EXPECT_TRUE(response.body.empty());
        }
    }
    EXPECT_EQ(grabs.load(), 2);
    // Another scheme ends the connection without an answer, as without a password file.
    RawHttpClient digest(port);
    digest.send("GET /capture HTTP/1.1\r\nAuthorization: Digest a=b\r\n\r\n");
    EXPECT_TRUE(digest.closedWithoutAnswer());
}

TEST_F(PasswordTest, RepeatedFailuresFromOneAddressAreSlowedDownOthersAreNot) {
    for (unsigned i = 0; i < FailureThrottle::kFreeFailures; ++i) {
        EXPECT_EQ(get("127.0.0.1", port, "/", basic("alice", "guess"), "127.0.0.5").statusLine,
                  "HTTP/1.1 401 Unauthorized");
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get("127.0.0.1", port, "/", basic("alice", "guess"), "127.0.0.5").statusLine,
              "HTTP/1.1 401 Unauthorized");
    EXPECT_GE(std::chrono::steady_clock::now() - start, FailureThrottle::kFirstSpacing);
    EXPECT_EQ(get("127.0.0.1", port, "/capture", basic("alice", "s3cret"), "127.0.0.6").statusLine,
              "HTTP/1.1 200 OK");
    const std::vector<std::string> lines = logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "wrong user name or password from 127.0.0.5");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.front()), 1) << "once a minute per address";
}

TEST_F(PasswordTest, AKnownAndAnUnknownUserTakeTheSameTime) {
    // Each request from an address of its own, so that the slowing down of failures plays no part.
    auto failsFor = [&](const char* user, int source) {
        const RawResponse response =
            get("127.0.0.1", port, "/", basic(user, "wrong"), "127.0.1." + std::to_string(source));
        EXPECT_EQ(response.statusLine, "HTTP/1.1 401 Unauthorized");
    };
    EXPECT_TRUE(testing::takeTheSameTime(
        testing::alternatingMedians([&](int round) { failsFor("alice", 10 + round); },
                                    [&](int round) { failsFor("nobody", 30 + round); })));
}

/// A stream's parts as a client reads them.
class StreamReader {
public:
    StreamReader(std::uint16_t port, const std::string& target) : client_(port) {
        client_.send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    RawHttpClient& client() { return client_; }

    /// The response head (read once, first).
    std::string head() {
        while (buffer_.find("\r\n\r\n") == std::string::npos) {
            const std::string more = client_.receiveSome();
            if (more.empty()) {
                return std::exchange(buffer_, {});
            }
            buffer_ += more;
        }
        const std::size_t end = buffer_.find("\r\n\r\n") + 4;
        std::string head = buffer_.substr(0, end);
        buffer_.erase(0, end);
        return head;
    }

    /// The next part's body; nothing when the server closed.
    std::optional<std::string> part() {
        while (true) {
            const std::size_t headEnd = buffer_.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                EXPECT_TRUE(
                    buffer_.starts_with("--vexa-frame\r\nContent-Type: image/jpeg\r\nContent-Length: "))
                    << buffer_.substr(0, 80);
                const std::size_t lengthAt = buffer_.find("Content-Length: ") + 16;
                const std::size_t length = std::stoul(buffer_.substr(lengthAt, headEnd - lengthAt));
                if (buffer_.size() >= headEnd + 4 + length + 2) {
                    std::string body = buffer_.substr(headEnd + 4, length);
                    EXPECT_EQ(buffer_.substr(headEnd + 4 + length, 2), "\r\n");
                    buffer_.erase(0, headEnd + 4 + length + 2);
                    return body;
                }
            }
            const std::string more = client_.receiveSome();
            if (more.empty()) {
                return std::nullopt;
            }
            buffer_ += more;
        }
    }

private:
    RawHttpClient client_;
    std::string buffer_;
};

class StreamTest : public NetworkOptions_ {
protected:
    void startStreaming(FrameMaker maker = captureFrame) {
        hub = std::make_shared<StreamHub>(workerFactory(), kMaxStreamViewers, std::move(maker));
        NetworkOptions options;
        options.streams = hub;
        start(std::move(options));
    }
    std::shared_ptr<StreamHub> hub;
};

TEST_F(StreamTest, WithoutTheOptionStreamIsTheEmptyPage) {
    start(NetworkOptions());
    const RawResponse response = get("127.0.0.1", port, "/stream?z=25");
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.header("Content-Type"), "text/html");
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(grabs.load(), 0);
}

TEST_F(StreamTest, SixteenViewersShareOneCapturePerFrameAndTheSeventeenthGets503) {
    startStreaming();
    std::vector<std::unique_ptr<StreamReader>> viewers;
    for (std::size_t i = 0; i < kMaxStreamViewers; ++i) {
        // Two parameter sets, eight viewers each; "Z" and "T" in other letter case are the same set.
        viewers.push_back(std::make_unique<StreamReader>(
            port, i % 2 == 0 ? "/stream?z=50&t&fps=10" : "/STREAM?fps=10&T=1&Z=50&fps=99"));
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
    StreamReader again(port, "/stream?z=50&fps=10");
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

TEST_F(StreamTest, AReaderThatStopsSkipsFramesInsteadOfQueueingThem) {
    // Numbered parts of 256 KiB at 30 per second: a client that stops reading for a second
    // would queue 7.5 MiB if nothing were skipped.
    // Shared with the stream threads, which run until the fixture stops the server.
    const auto made = std::make_shared<std::atomic<int>>(0);
    startStreaming([made](WorkerContext&, const StreamSettings&) {
        const std::string number = std::to_string(++*made);
        std::vector<std::uint8_t> frame(256 * 1024, 'x');
        std::copy(number.begin(), number.end(), frame.begin());
        frame[number.size()] = ' ';
        return frame;
    });
    StreamReader slow(port, "/stream?fps=30");
    slow.client().shrinkReceiveBuffer(16 * 1024);
    StreamReader fast(port, "/stream?fps=30");
    slow.head();
    fast.head();
    auto numberOf = [](const std::string& part) { return std::stoi(part.substr(0, part.find(' '))); };
    // The fast reader goes on for two seconds while the slow one reads nothing.
    int lastFast = 0;
    for (int i = 0; i < 60; ++i) {
        lastFast = numberOf(fast.part().value());
    }
    // The slow reader now gets what the sockets held (a few MiB at most on loopback), the part
    // being written and the newest one waiting, then new parts: the numbers jump.
    std::vector<int> numbers;
    int jumps = 0;
    while (jumps == 0 && numbers.size() < 45) {
        numbers.push_back(numberOf(slow.part().value()));
        if (numbers.size() > 1) {
            EXPECT_GT(numbers.back(), numbers[numbers.size() - 2]);
            jumps += numbers.back() > numbers[numbers.size() - 2] + 1;
        }
    }
    EXPECT_EQ(jumps, 1) << "the slow reader skipped no frame: " << ::testing::PrintToString(numbers);
    EXPECT_GE(numbers.back(), lastFast - 2) << ::testing::PrintToString(numbers);
}

TEST_F(StreamTest, StoppingEndsEveryStreamAtOnce) {
    startStreaming();
    std::vector<std::unique_ptr<StreamReader>> viewers;
    for (const char* target : {"/stream?fps=30", "/stream?z=25&d&fps=1", "/stream?t"}) {
        viewers.push_back(std::make_unique<StreamReader>(port, target));
        viewers.back()->head();
        ASSERT_TRUE(viewers.back()->part().has_value());
    }
    const auto begin = std::chrono::steady_clock::now();
    server->SetActive(false);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kTerminateWaitTime);
    EXPECT_EQ(hub->channelCount(), 0u);
    for (auto& viewer : viewers) {
        std::optional<std::string> part;
        int after = 0;
        while ((part = viewer->part())) {
            ++after; // parts already on their way may still arrive
        }
        EXPECT_LE(after, 3);
    }
}

} // namespace
} // namespace vexa
