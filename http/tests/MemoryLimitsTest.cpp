// What slow clients may hold: answers that are not taken closed after the send-progress limit and
// waited for while the answer budget is spent, also when memory runs out as a waiting request
// starts. Real loopback sockets, the tests' stub handler; a reset connection is told by the
// system's TCP_INFO.
#include "AllocationFailures.h"
#include "MemoryLimitsFixture.h"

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

TEST_F(MemoryLimitsTest, MemoryRunningOutForARequestWaitingForAnswerMemoryClosesOnlyItsConnection) {
    // One answer nobody reads spends its group's share; the group's next request waits, and goes on
    // when the stalled answer is let go after the send-progress limit. Memory runs out on the event
    // thread at each of the first allocations after that request was dispatched, in turn: also
    // when the request starts once the memory has come back, which ended the server.
    const std::string stalledTarget = "/stub?bytes=" + std::to_string(kAnswerBudget / kBudgetShareDivisor);
    for (std::size_t allocation = 1; allocation <= 6; ++allocation) {
        SCOPED_TRACE("allocation " + std::to_string(allocation));
        server = std::make_unique<HttpServer>(testing::stubWorkers(), 2);
        server->OnCommandGet = testing::stubCommand;
        // On the event thread, as the request is dispatched.
        server->AnswersAtOnce = [allocation](const HttpRequestInfo& request) {
            if (request.query == "later") {
                testing::failAllocationAfter(allocation);
            } else if (request.query == "disarm") {
                testing::failAllocationAfter(0);
            }
            return false;
        };
        server->Network.sendProgressLimit = 1s;
        server->SetActive(true);
        port = server->boundPort();
        const std::unique_ptr<RawHttpClient> stalled = nonReader("127.0.0.5", stalledTarget);
        ASSERT_TRUE(stalled->waitForAnswer());
        const std::string later =
            RawHttpClient("127.0.0.1", port, "127.0.0.5").exchange("GET /stub?later HTTP/1.1\r\n\r\n").raw;
        EXPECT_TRUE(later.empty() || later.ends_with("\r\n\r\nlater")) << later;
        // The server goes on: a failure not yet spent hits one more request at most.
        std::string disarmed;
        for (int attempt = 0; attempt < 3 && disarmed.empty(); ++attempt) {
            disarmed = testing::httpGet(port, "/stub?disarm").body;
        }
        EXPECT_EQ(disarmed, "disarm");
        EXPECT_EQ(testing::httpGet(port, "/stub?other").body, "other");
        server.reset();
    }
}

} // namespace
} // namespace vexa
