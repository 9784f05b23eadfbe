// Running out of sockets while accepting, under Wine: the test program runs alone in a Wine session
// started with a low descriptor limit (http/tests/CMakeLists.txt), so that the system gives no
// socket more after a few hundred connections.
#include "Eventually.h"
#include "RawHttpClient.h"
#include "StubService.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vexa {
namespace {

using testing::eventually;
using testing::RawHttpClient;

/// More connections than a session under the lowered limit can hold.
constexpr std::size_t kMostConnections = 4000;

TEST(SocketShortage, AcceptingWithoutSocketsMakesRoomAndServesTheNewClient) {
    const std::unique_ptr<HttpServer> server = testing::startStubServer(testing::stubWorkers(), 1);
    const std::uint16_t port = server->boundPort();
    // Idle connections until the system gives the test no socket more; the server's accept, which
    // makes its socket for the next client at once, has run out by then too.
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    while (idle.size() < kMostConnections) {
        try {
            idle.push_back(std::make_unique<RawHttpClient>(port));
        } catch (const std::exception& failure) {
            std::printf("%s\n", failure.what());
            break;
        }
    }
    ASSERT_LT(idle.size(), kMostConnections) << "the sockets never ran out: is the limit lowered?";
    ASSERT_GT(idle.size(), 2u);
    std::printf("sockets ran out after %zu connections\n", idle.size());
    // One socket of the test's own is given back, and a new client comes: the server makes room
    // by closing the connection that waited longest for its request, and answers the new one.
    idle.pop_back();
    RawHttpClient newcomer(port);
    newcomer.send("GET /stub?served HTTP/1.1\r\n\r\n");
    EXPECT_EQ(newcomer.readAll().body, "served");
    EXPECT_TRUE(idle.front()->closedByServer());
}

} // namespace
} // namespace vexa
