// Which waiting connection makes room near the descriptor limit: the group holding the most, its
// oldest first, and a young connection only when no older one waits.
#include "WaitingRequests.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace vexa {
namespace {

using Clock = WaitingRequests::Clock;
using namespace std::chrono_literals;

NetworkAddress address(const std::string& text) { return *NetworkAddress::parse(text); }

class WaitingRequestsTest : public ::testing::Test {
protected:
    /// Stand-ins for connections: only their addresses are compared.
    Connection* connection(std::size_t index) { return reinterpret_cast<Connection*>(&slots_.at(index)); }

    WaitingRequests waiting{0};
    const Clock::time_point start = Clock::now();

private:
    std::array<int, 16> slots_{};
};

TEST_F(WaitingRequestsTest, ClosesTheOldestOfTheGroupHoldingTheMost) {
    EXPECT_EQ(waiting.toCloseForRoom(start), nullptr);
    waiting.add(*connection(0), address("10.0.0.1"), start);      // a lone old client
    waiting.add(*connection(1), address("10.0.0.2"), start + 1s); // the flood's oldest
    waiting.add(*connection(2), address("10.0.0.2"), start + 2s);
    waiting.add(*connection(3), address("10.0.0.2"), start + 3s);
    const auto later = start + 10s;
    EXPECT_EQ(waiting.toCloseForRoom(later), connection(1));
    // An IPv6 /48 counts as one group, however many /64s it spreads over.
    waiting.add(*connection(4), address("2001:db8:0:1::1"), start + 4s);
    waiting.add(*connection(5), address("2001:db8:0:2::1"), start + 5s);
    const auto third = waiting.add(*connection(6), address("2001:db8:0:3::1"), start + 6s);
    const auto fourth = waiting.add(*connection(7), address("2001:db8:0:4::1"), start + 7s);
    EXPECT_EQ(waiting.toCloseForRoom(later), connection(4));
    waiting.remove(fourth);
    waiting.remove(third);
    EXPECT_EQ(waiting.toCloseForRoom(later), connection(1));
    EXPECT_EQ(waiting.size(), 6u);
}

TEST_F(WaitingRequestsTest, SparesYoungConnectionsWhileOlderOnesWait) {
    for (const bool oldIdleOneWaits : {false, true}) {
        SCOPED_TRACE(oldIdleOneWaits ? "an old idle connection elsewhere" : "only young ones");
        WaitingRequests queue{0};
        if (oldIdleOneWaits) {
            queue.add(*connection(7), address("10.0.0.2"), start);
        }
        // A reconnecting flood (all young) and a user whose request is on its way (young as well).
        const auto user = queue.add(*connection(6), address("10.0.0.1"), start + 10s);
        for (std::size_t i = 0; i < 6; ++i) {
            queue.add(*connection(i), address("10.0.0.9"), start + 10s + 100ms * static_cast<int>(i));
        }
        EXPECT_EQ(queue.toCloseForRoom(start + 11s), oldIdleOneWaits ? connection(7) : connection(0));
        queue.remove(user);
        EXPECT_EQ(queue.toCloseForRoom(start + 11s), oldIdleOneWaits ? connection(7) : connection(0));
        // Once the flood's connections are old too, the largest group goes first.
        EXPECT_EQ(queue.toCloseForRoom(start + 20s), connection(0));
    }
}

} // namespace
} // namespace vexa
