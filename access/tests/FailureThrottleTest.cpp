/*
 * Drives the throttle through its protocol at made-up times, without sleeping. begin() grants a
 * client a turn and says how long to wait first, or gives nothing while that client already holds
 * one; finished() or abandoned() hands the turn back. Failures are counted per address and per
 * user name at that address, and the address's count sets the spacing. The tests follow that
 * spacing, what a success clears, when failures are forgotten and how the table stays bounded.
 */
#include "FailureThrottle.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using Clock = FailureThrottle::Clock;
using Wait = std::optional<Clock::duration>;

// value() throws on text that does not parse, so a typo in a test fails it at once.
NetworkAddress address(const char* text) { return NetworkAddress::parse(text).value(); }

/// One check from `client` for `user`, started and finished at `now`; its wait.
Wait attempt(FailureThrottle& throttle, const NetworkAddress& client, const char* user, bool valid,
             Clock::time_point now) {
    // Without a turn there is nothing to finish, so finished() is called only after a grant. It
    // gets now + wait, the moment the check would really run.
    const Wait wait = throttle.begin(client, now);
    if (wait) {
        throttle.finished(client, user, valid, now + *wait);
    }
    return wait;
}

TEST(FailureThrottle, FirstFailuresAreFreeThenChecksAreSpacedOutDoubling) {
    FailureThrottle throttle;
    const NetworkAddress client = address("127.0.0.3");
    Clock::time_point now{};
    for (unsigned i = 0; i < FailureThrottle::kFreeFailures; ++i) {
        // The last free attempt has no wait either: the spacing starts once its failure has been
        // counted.
        EXPECT_EQ(attempt(throttle, client, "alice", false, now), Clock::duration::zero()) << i;
    }
    // Failure 5 set the next turn 500 ms ahead; each further failure doubles the spacing.
    std::chrono::milliseconds expected = FailureThrottle::kFirstSpacing;
    // The waits expected are 500 ms, 1 s, 2 s and so on, held at kMaxSpacing once doubling passes
    // it.
    for (int round = 0; round < 6; ++round) {
        const Wait wait = attempt(throttle, client, "alice", false, now);
        ASSERT_TRUE(wait.has_value()) << round;
        EXPECT_EQ(*wait, expected) << round;
        // Moves to the moment the last check finished, so the next wait is a full spacing and not
        // a remainder.
        now += *wait;
        expected = std::min(expected * 2, FailureThrottle::kMaxSpacing);
    }
    EXPECT_EQ(throttle.failureCount(client), FailureThrottle::kFreeFailures + 6);
    EXPECT_EQ(throttle.begin(address("127.0.0.4"), now), Clock::duration::zero()) << "other addresses";
}

TEST(FailureThrottle, ACheckInFlightHoldsTheTurnOfItsClient) {
    FailureThrottle throttle;
    const NetworkAddress client = address("2001:db8::1");
    const Clock::time_point now{};
    // A burst: only the first attempt gets a turn; the rest wait until its check has counted.
    EXPECT_EQ(throttle.begin(client, now), Clock::duration::zero());
    // These refusals add no failures: the count is 1 after the first check ends below.
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(throttle.begin(client, now).has_value()) << i;
    }
    // ::1 and ::2 share their first 64 bits; 2001:db8:0:1::1 differs in the fourth group, which is
    // still within them.
    EXPECT_FALSE(throttle.begin(address("2001:db8::2"), now).has_value()) << "one /64 counts as one client";
    EXPECT_EQ(throttle.begin(address("2001:db8:0:1::1"), now), Clock::duration::zero()) << "another /64";
    throttle.finished(client, "alice", false, now);
    EXPECT_EQ(throttle.failureCount(client), 1u);

    // Checks one after the other reach the spacing after exactly as many failures as in turn.
    Clock::time_point at = now;
    // Starts at 1 because the check finished above was already the first failure.
    for (unsigned i = 1; i < FailureThrottle::kFreeFailures; ++i) {
        EXPECT_EQ(attempt(throttle, client, "alice", false, at), Clock::duration::zero()) << i;
    }
    // A turn is held from the grant on, also during its wait, so the next begin() gets nothing.
    EXPECT_EQ(throttle.begin(client, at), Wait(FailureThrottle::kFirstSpacing));
    EXPECT_FALSE(throttle.begin(client, at).has_value());
    // A client that leaves while it waits gives the turn back without a failure.
    throttle.abandoned(client);
    EXPECT_EQ(throttle.failureCount(client), FailureThrottle::kFreeFailures);
    // The spacing still runs from the last failure: 100 ms later, 400 of the 500 ms remain.
    EXPECT_EQ(throttle.begin(client, at + 100ms), Wait(FailureThrottle::kFirstSpacing - 100ms));
}

TEST(FailureThrottle, ASuccessClearsTheFailuresOfItsUserAtItsAddressOnly) {
    const NetworkAddress attacker = address("10.0.0.1");
    const NetworkAddress elsewhere = address("10.0.0.2");
    // Alice has 6 failures and bob 3 at the first address, 9 in all. A success of alice there
    // leaves 9 - 6 = 3, one of bob 9 - 3 = 6; the other two rows change nothing.
    const struct {
        const char* name;
        // Refers to the addresses declared above, which outlive the table.
        const NetworkAddress& successFrom;
        const char* successUser;
        unsigned aliceLeft;   // failures of alice at the attacker's address afterwards
        unsigned addressLeft; // failures of that address afterwards
    } rows[] = {
        {"same user, same address", attacker, "alice", 0, 3},
        {"other user, same address", attacker, "bob", 6, 6},
        {"same user, other address", elsewhere, "alice", 6, 9},
        {"user without failures", attacker, "carol", 6, 9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FailureThrottle throttle;
        const Clock::time_point now{};
        // All checks finish at the same instant, whatever wait begin() gave, so the spacing
        // checked at the end is measured from now.
        for (int i = 0; i < 6; ++i) {
            throttle.begin(attacker, now);
            throttle.finished(attacker, "alice", false, now);
        }
        for (int i = 0; i < 3; ++i) {
            throttle.begin(attacker, now);
            throttle.finished(attacker, "bob", false, now);
        }
        throttle.begin(row.successFrom, now);
        throttle.finished(row.successFrom, row.successUser, true, now);
        EXPECT_EQ(throttle.failureCount(attacker, "alice"), row.aliceLeft);
        EXPECT_EQ(throttle.failureCount(attacker), row.addressLeft);
        // The slowing of the address follows the failures it still has.
        const Wait wait = throttle.begin(attacker, now);
        ASSERT_TRUE(wait.has_value());
        // With 500 ms as the first spacing, 6 failures left give 500 * 2 = 1000 ms and 9 give 500
        // * 16 = 8000 ms; 3 are below the free limit and give none. The formula has no cap, so
        // kMaxSpacing must not be below 8 s.
        EXPECT_EQ(*wait, row.addressLeft < FailureThrottle::kFreeFailures
                             ? Clock::duration::zero()
                             : Clock::duration(FailureThrottle::kFirstSpacing *
                                               (1 << (row.addressLeft - FailureThrottle::kFreeFailures))));
    }
}

TEST(FailureThrottle, ManyUserNamesCountForTheAddressAndNoSuccessClearsThem) {
    FailureThrottle throttle;
    const NetworkAddress client = address("10.0.0.9");
    const Clock::time_point now{};
    // The <= makes one name more than the throttle remembers for an address.
    for (std::size_t i = 0; i <= FailureThrottle::kUsersPerAddress; ++i) {
        attempt(throttle, client, ("user" + std::to_string(i)).c_str(), false, now);
    }
    EXPECT_EQ(throttle.failureCount(client), FailureThrottle::kUsersPerAddress + 1);
    const std::string beyond = "user" + std::to_string(FailureThrottle::kUsersPerAddress);
    EXPECT_EQ(throttle.failureCount(client, beyond), 0u) << "not remembered by name";
    // Clears the one failure held under user0. The success of the name beyond the limit then
    // clears nothing, since its failure was counted for the address alone, so the total drops by
    // one and not by two.
    attempt(throttle, client, "user0", true, now);
    attempt(throttle, client, beyond.c_str(), true, now);
    EXPECT_EQ(throttle.failureCount(client), FailureThrottle::kUsersPerAddress);
}

TEST(FailureThrottle, ForgetsAfterAQuietPeriodAndStaysBounded) {
    FailureThrottle throttle;
    const NetworkAddress client = address("10.0.0.1");
    const Clock::time_point start{};
    // Uncapped, 20 failures would mean 500 ms doubled 15 times, over four hours, so the next wait
    // shows the cap.
    for (unsigned i = 0; i < 20; ++i) {
        throttle.begin(client, start);
        throttle.finished(client, "alice", false, start);
    }
    EXPECT_EQ(throttle.begin(client, start), Wait(FailureThrottle::kMaxSpacing));
    // Hands back the turn just granted; otherwise the next begin() would be refused for that
    // reason alone.
    throttle.abandoned(client);
    // Forgetting sets in at exactly kForgetAfter. This turn is left open on purpose, for the
    // checks down to the end of the test.
    EXPECT_EQ(throttle.begin(client, start + FailureThrottle::kForgetAfter), Clock::duration::zero());
    EXPECT_EQ(throttle.failureCount(client), 0u);
    EXPECT_FALSE(throttle.begin(client, start + FailureThrottle::kForgetAfter).has_value())
        << "the check in flight survives the forgetting";

    // A spray of addresses evicts the quietest, never growing past the capacity; a check in flight
    // keeps its entry.
    for (std::size_t i = 0; i <= FailureThrottle::kCapacity; ++i) {
        // Spreads the counter over the last three octets, so each address differs: 258 becomes
        // 11.0.1.2.
        const auto n = static_cast<std::uint32_t>(i);
        const NetworkAddress sprayed =
            NetworkAddress::fromV4({11, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                                    static_cast<std::uint8_t>(n)});
        const Clock::time_point at = start + FailureThrottle::kForgetAfter + std::chrono::milliseconds(i);
        throttle.begin(sprayed, at);
        throttle.finished(sprayed, "x", false, at);
    }
    EXPECT_EQ(throttle.failureCount(NetworkAddress::fromV4({11, 0, 0, 0})), 0u) << "the oldest made room";
    EXPECT_EQ(throttle.failureCount(NetworkAddress::fromV4({11, 0, 0, 2})), 1u);
    EXPECT_FALSE(throttle.begin(client, start).has_value()) << "still in flight";
}

} // namespace
} // namespace vexa
