// Checks shared out by address group: the order a flood and a lone client are served in.
#include "FairQueue.h"

#include "CheckQueue.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vexa {
namespace {

NetworkAddress address(const std::string& text) { return *NetworkAddress::parse(text); }

std::vector<std::string> drain(FairQueue<std::string>& queue) {
    std::vector<std::string> order;
    while (std::optional<std::string> next = queue.pop()) {
        order.push_back(*next);
    }
    return order;
}

TEST(FairQueue, ServesGroupsInTurnAndEachClientInItsOrder) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> pushed; ///< client, item
        std::vector<std::string> served;
    } rows[] = {
        {"IPv4 addresses",
         {{"10.0.0.1", "a1"}, {"10.0.0.1", "a2"}, {"10.0.0.1", "a3"}, {"10.0.0.2", "b1"}, {"10.0.0.3", "c1"}},
         {"a1", "b1", "c1", "a2", "a3"}},
        {"many /64s of one /48 against another /48",
         {{"2001:db8:0:1::1", "x1"},
          {"2001:db8:0:2::1", "x2"},
          {"2001:db8:0:3::1", "x3"},
          {"2001:db8:0:4::1", "x4"},
          {"2001:db9::1", "user"}},
         {"x1", "user", "x2", "x3", "x4"}},
        {"the /56s of one /48 in turn, then their /64s",
         {{"2001:db8:0:1::1", "a1"},
          {"2001:db8:0:2::1", "a2"},
          {"2001:db8:0:3::1", "a3"},
          {"2001:db8:0:100::1", "b1"}},
         {"a1", "b1", "a2", "a3"}},
        {"IPv4 and IPv6 side by side",
         {{"2001:db8::1", "v6a"}, {"2001:db8::2", "v6b"}, {"192.0.2.1", "v4"}},
         {"v6a", "v4", "v6b"}},
        {"a group that comes back after its turn waits behind the others",
         {{"10.0.0.1", "a1"}, {"10.0.0.2", "b1"}},
         {"a1", "b1"}},
    };
    for (const auto& row : rows) {
        FairQueue<std::string> queue;
        for (const auto& [client, item] : row.pushed) {
            queue.push(address(client), item);
        }
        EXPECT_EQ(queue.size(), row.pushed.size()) << row.name;
        EXPECT_EQ(drain(queue), row.served) << row.name;
        EXPECT_TRUE(queue.empty()) << row.name;
    }
}

TEST(FairQueue, AGroupServedRejoinsBehindTheWaitingOnes) {
    FairQueue<std::string> queue;
    queue.push(address("10.0.0.1"), "a1");
    queue.push(address("10.0.0.2"), "b1");
    EXPECT_EQ(queue.pop(), "a1");
    queue.push(address("10.0.0.1"), "a2"); // the next guess of a, after its first was checked
    queue.push(address("10.0.0.3"), "c1");
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"b1", "a2", "c1"}));
}

TEST(FairQueue, PushesOutTheNewestOfTheLargestGroup) {
    FairQueue<std::string> queue;
    queue.push(address("2001:db8:0:1::1"), "x1");
    queue.push(address("2001:db8:0:2::1"), "x2");
    queue.push(address("2001:db8:0:2::2"), "x3");
    queue.push(address("10.0.0.1"), "a1");
    queue.push(address("10.0.0.1"), "a2");
    EXPECT_EQ(queue.takeFromLargest(), "x3");
    EXPECT_EQ(queue.takeFromLargest(), "x2"); // a and the /48 hold two each: the last of equals
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"x1", "a1", "a2"}));
    EXPECT_EQ(queue.takeFromLargest(), std::nullopt);
}

TEST(CheckQueue, ClientsWithoutFailuresFirstWhileThoseWithFailuresKeepAShare) {
    CheckQueue<std::string> queue;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(queue.push(address("10.0.1." + std::to_string(i)), true, "guess" + std::to_string(i)),
                  std::nullopt);
    }
    for (int i = 0; i < 4; ++i) {
        queue.push(address("10.0.2." + std::to_string(i)), false, "login" + std::to_string(i));
    }
    std::vector<std::string> order;
    while (std::optional<std::string> next = queue.pop()) {
        order.push_back(*next);
    }
    // Among those without failures, the newest group not yet served and the oldest take turns.
    EXPECT_EQ(order, (std::vector<std::string>{"login3", "login0", "login2", "guess0", "login1", "guess1",
                                               "guess2", "guess3", "guess4", "guess5", "guess6", "guess7"}));
}

TEST(CheckQueue, AUserAfterABurstOfFirstGuessesWaitsForTwoChecksAtMost) {
    CheckQueue<std::string> queue;
    for (int i = 0; i < 250; ++i) {
        queue.push(address("10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200)), false,
                   "guess" + std::to_string(i));
    }
    EXPECT_EQ(queue.pop(), "guess249"); // the newest of the burst had no turn yet either
    queue.push(address("192.0.2.1"), false, "user");
    std::vector<std::string> next;
    for (int i = 0; i < 2; ++i) {
        next.push_back(*queue.pop());
    }
    EXPECT_NE(std::find(next.begin(), next.end(), "user"), next.end());
    // The burst's oldest are not starved by newcomers: every other check is theirs.
    EXPECT_EQ(next.front(), "guess0");
}

TEST(FairQueue, ANewcomerGoesFirstOnceAGroupServedGoesBackInTurn) {
    FairQueue<std::string> queue;
    queue.push(address("10.0.0.1"), "a1");
    queue.push(address("10.0.0.1"), "a2");
    queue.push(address("10.0.0.2"), "b1");
    EXPECT_EQ(queue.pop(true), "b1");
    EXPECT_EQ(queue.pop(true), "a1"); // no newcomer left: in turn
    queue.push(address("10.0.0.3"), "c1");
    queue.push(address("10.0.0.2"), "b2");
    EXPECT_EQ(queue.pop(true), "b2"); // b left and came back: a newcomer again
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"a2", "c1"}));
}

TEST(CheckQueue, AFullQueuePushesOutTheLargestGroupsNewestGuess) {
    CheckQueue<int> queue;
    for (std::size_t i = 0; i < kMaxQueuedChecks; ++i) {
        // A /48 filling the queue from its /64s.
        NetworkAddress client = address("2001:db8::1");
        client.bytes[6] = static_cast<std::uint8_t>(i >> 8);
        client.bytes[7] = static_cast<std::uint8_t>(i);
        ASSERT_EQ(queue.push(client, true, static_cast<int>(i)), std::nullopt);
    }
    // The /48 holds four /56s of 256 each: of equals, the last goes (its last /64's check).
    EXPECT_EQ(queue.push(address("192.0.2.1"), true, -1), std::optional<int>(1023));
    EXPECT_EQ(queue.push(address("192.0.2.2"), false, -2), std::optional<int>(767));
    EXPECT_EQ(queue.pop(), -2);
    EXPECT_EQ(queue.pop(), 0);
}

} // namespace
} // namespace vexa
