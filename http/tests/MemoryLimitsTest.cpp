// What idle and slow clients may hold: form bodies within their budget, answers that are not taken
// closed after the send-progress limit and waited for while the answer budget is spent, and with
// passwords a request that must arrive in time. Real loopback sockets, the tests' stub handler.
#include "BasicCredentials.h"
#include "HttpServer.h"
#include "MemoryBudget.h"
#include "PasswordFile.h"
#include "RawHttpClient.h"
#include "StubService.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using testing::RawHttpClient;
using testing::RawResponse;

constexpr auto kShortLimit = 400ms;

class MemoryLimitsTest : public ::testing::Test {
protected:
    void start(NetworkOptions options, std::chrono::milliseconds sendLimit = kShortLimit) {
        options.sendProgressLimit = sendLimit;
        options.requestTimeLimit = kShortLimit;
        options.log = [this](const std::string& line) {
            const std::lock_guard lock(logMutex);
            lines.push_back(line);
        };
        server = testing::startStubServer(testing::stubWorkers(), 2, std::move(options));
        port = server->boundPort();
    }
    bool logged(const std::string& text) {
        const std::lock_guard lock(logMutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line == text; });
    }
    std::unique_ptr<RawHttpClient> nonReader(const std::string& from, const std::string& target) {
        auto client = std::make_unique<RawHttpClient>("127.0.0.1", port, from);
        client->shrinkReceiveBuffer(4096);
        client->send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        return client;
    }

    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
    std::mutex logMutex;
    std::vector<std::string> lines;
};

/// Whether the server has ended the connection, also when what it sent before waits unread
/// (a reset leaves it readable, so looking at the input alone would not tell).
bool endedByServer(RawHttpClient& client) {
    tcp_info info{};
    socklen_t size = sizeof info;
    const bool known = getsockopt(client.fd(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0;
    return client.closedByServer() || (known && info.tcpi_state != TCP_ESTABLISHED);
}

/// Waits (bounded) until the server has ended the connection.
bool closesWithin(RawHttpClient& client, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (endedByServer(client)) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST_F(MemoryLimitsTest, AnAnswerNotTakenClosesItsConnectionAReadOneArrivesWhole) {
    start({});
    const std::string big = "/stub?bytes=8000000";
    const std::unique_ptr<RawHttpClient> stalled = nonReader("127.0.0.5", big);
    ASSERT_TRUE(stalled->waitForAnswer());
    EXPECT_TRUE(closesWithin(*stalled, 5s)) << "a client that takes nothing is let go";
    // A slow reader makes progress all the time: it gets every byte.
    RawHttpClient slow("127.0.0.1", port, "127.0.0.6");
    slow.shrinkReceiveBuffer(64 * 1024);
    slow.send("GET /stub?bytes=3000000 HTTP/1.1\r\nHost: x\r\n\r\n");
    const RawResponse response = slow.readAllPaced(64 * 1024, 20ms);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.body.size(), 3000000u);
}

TEST_F(MemoryLimitsTest, WhileOneGroupsAnswersWaitForItsClientsItsFurtherRequestsWaitOthersDoNot) {
    start({}, 2s);
    // Two answers, none of them read, fill one group's share of the budget.
    const std::size_t bytes = kAnswerBudget / kBudgetShareDivisor / 2;
    const std::string big = "/stub?bytes=" + std::to_string(bytes);
    std::vector<std::unique_ptr<RawHttpClient>> stalled;
    for (int i = 0; i < 2; ++i) {
        stalled.push_back(nonReader("127.0.0.5", big));
        ASSERT_TRUE(stalled.back()->waitForAnswer()) << i;
    }
    const std::unique_ptr<RawHttpClient> waiting = nonReader("127.0.0.5", "/stub?later");
    EXPECT_EQ(RawHttpClient("127.0.0.1", port, "127.0.0.6").exchange("GET /stub?other HTTP/1.1\r\n\r\n").body,
              "other")
        << "another address is answered at once";
    EXPECT_FALSE(endedByServer(*stalled.front()));
    EXPECT_FALSE(endedByServer(*waiting));
    // The group's own request goes on once one of its answers has been let go.
    EXPECT_EQ(waiting->readAll().body, "later");
    EXPECT_TRUE(endedByServer(*stalled.front()));
}

TEST_F(MemoryLimitsTest, FormBodiesBeyondAGroupsShareAreRefusedOthersStillRead) {
    start({});
    const std::size_t share = kRequestBodyBudget / kBudgetShareDivisor;
    const std::size_t length = 1024 * 1024;
    const std::string head = "POST /stub HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: " +
                             std::to_string(length) + "\r\n\r\nz=1&";
    std::vector<std::unique_ptr<RawHttpClient>> unfinished;
    for (std::size_t i = 0; i < share / length; ++i) {
        unfinished.push_back(std::make_unique<RawHttpClient>("127.0.0.1", port, "127.0.0.5"));
        unfinished.back()->send(head);
    }
    RawHttpClient beyond("127.0.0.1", port, "127.0.0.5");
    beyond.send(head);
    EXPECT_TRUE(beyond.closedWithoutAnswer());
    EXPECT_TRUE(logged("refused a request body from 127.0.0.5 (the memory for request bodies is spent)"));
    for (const auto& client : unfinished) {
        EXPECT_FALSE(client->closedByServer()) << "the bodies within the share are read on";
    }
    RawHttpClient other("127.0.0.1", port, "127.0.0.6");
    const std::string form = "z=2&t";
    EXPECT_EQ(other
                  .exchange("POST /stub HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: " +
                            std::to_string(form.size()) + "\r\n\r\n" + form)
                  .body,
              "z=2&t");
}

TEST_F(MemoryLimitsTest, WithPasswordsARequestMustArriveInTimeWithoutThemItMayWait) {
    for (const bool passwords : {true, false}) {
        SCOPED_TRACE(passwords ? "with passwords" : "open server");
        NetworkOptions options;
        if (passwords) {
            static const std::string hash = hashPassword("s3cret");
            options.passwords =
                std::make_shared<PasswordFile>(PasswordFile::parse("alice:" + hash + "\n", "u"));
        }
        start(std::move(options));
        RawHttpClient dripping("127.0.0.1", port);
        dripping.send("GET /stub?z=1 HTTP/1.1\r\nHo");
        const bool closed = closesWithin(dripping, 2s);
        EXPECT_EQ(closed, passwords);
        server.reset();
    }
}

} // namespace
} // namespace vexa
