// The server's opt-in network options on real loopback sockets: addresses, client networks,
// passwords and live streams, answering with the tests' stub handler and stream source.
#include "BasicCredentials.h"
#include "FailureThrottle.h"
#include "HttpServer.h"
#include "PasswordFile.h"
#include "RawHttpClient.h"
#include "ServiceError.h"
#include "StubService.h"
#include "TimingMedians.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <system_error>

namespace vexa {
namespace {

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
    /// A server on port 0 with the stub handler; every answer the handler makes is counted.
    void start(NetworkOptions options, std::size_t workers = 2) {
        options.log = [this](const std::string& line) {
            const std::lock_guard lock(logMutex);
            logLines.push_back(line);
        };
        server = testing::startStubServer(workerFactory(), workers, std::move(options));
        port = server->boundPort();
    }

    WorkerFactory workerFactory() {
        return testing::stubWorkers([this] { ++answers; });
    }

    std::vector<std::string> logged() {
        const std::lock_guard lock(logMutex);
        return logLines;
    }

    std::atomic<int> answers{0};
    std::mutex logMutex;
    std::vector<std::string> logLines;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};

using BindTest = NetworkOptions_;

TEST_F(BindTest, ListensOnlyOnTheChosenAddresses) {
    start(listeningOn({"127.0.0.2"}));
    EXPECT_EQ(server->boundAddresses(), std::vector<std::string>{"127.0.0.2:" + std::to_string(port)});
    EXPECT_EQ(get("127.0.0.2", port, "/stub?here").body, "here");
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
        const RawResponse response = get(address, port, "/stub?z=50");
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK") << address;
        EXPECT_EQ(response.body, "z=50") << address;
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
    EXPECT_EQ(get("127.0.0.1", port, "/stub", {}, "127.0.0.2").statusLine, "HTTP/1.1 200 OK");

    const std::size_t threadsBefore = threadCount();
    for (int i = 0; i < 200; ++i) {
        RawHttpClient refused("127.0.0.1", port, "127.0.0.3");
        refused.send("GET /stub HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(refused.closedWithoutAnswer());
    }
    EXPECT_EQ(server->connectionCount(), 0u);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(answers.load(), 1) << "only the allowed client's request was handled";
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

TEST_F(PasswordTest, OnlyTheRightCredentialsGetTheAnswer) {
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
            get("127.0.0.1", port, "/stub?secret", row.headers, "127.0.0." + std::to_string(source++));
        if (row.answered) {
            EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
            EXPECT_EQ(response.body, "secret");
        } else {
            EXPECT_EQ(response.statusLine, "HTTP/1.1 401 Unauthorized");
            EXPECT_EQ(response.header("WWW-Authenticate"), "Basic realm=\"Vexa\", charset=\"UTF-8\"");
            EXPECT_EQ(response.header("Connection"), "close");
            EXPECT_TRUE(response.body.empty());
        }
    }
    // Two sets of credentials, even both right, are one too many.
    const RawResponse twice = get("127.0.0.1", port, "/stub?secret",
                                  basic("alice", "s3cret") + basic("alice", "s3cret"), "127.0.0.40");
    EXPECT_EQ(twice.statusLine, "HTTP/1.1 400 Bad Request");
    EXPECT_TRUE(twice.body.empty());
    EXPECT_EQ(answers.load(), 2);
    // Another scheme ends the connection without an answer, as without a password file.
    RawHttpClient digest(port);
    digest.send("GET /stub HTTP/1.1\r\nAuthorization: Digest a=b\r\n\r\n");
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
    EXPECT_EQ(get("127.0.0.1", port, "/stub", basic("alice", "s3cret"), "127.0.0.6").statusLine,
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

} // namespace
} // namespace vexa
