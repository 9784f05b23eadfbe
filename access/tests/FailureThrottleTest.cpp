#include "FailureThrottle.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using Clock = FailureThrottle::Clock;

NetworkAddress address(const char* text) { return NetworkAddress::parse(text).value(); }

TEST(FailureThrottle, FirstFailuresAreFreeThenChecksAreSpacedOutDoubling) {
    FailureThrottle throttle;
    const NetworkAddress client = address("127.0.0.3");
    Clock::time_point now{};
    for (unsigned i = 0; i < FailureThrottle::kFreeFailures; ++i) {
        EXPECT_EQ(throttle.admit(client, now), Clock::duration::zero()) << i;
        throttle.failed(client, now);
    }
    // Failure 5 set the next turn 500 ms ahead; each further failure doubles the spacing.
    std::chrono::milliseconds expected = FailureThrottle::kFirstSpacing;
    for (int round = 0; round < 6; ++round) {
        const std::optional<Clock::duration> wait = throttle.admit(client, now);
        ASSERT_TRUE(wait.has_value()) << round;
        EXPECT_EQ(*wait, expected) << round;
        now += *wait;
        throttle.failed(client, now);
        expected = std::min(expected * 2, FailureThrottle::kMaxSpacing);
    }
    EXPECT_EQ(throttle.failureCount(client), FailureThrottle::kFreeFailures + 6);
    // Other addresses are not touched, a success forgets the address.
    EXPECT_EQ(throttle.admit(address("127.0.0.4"), now), Clock::duration::zero());
    throttle.succeeded(client);
    EXPECT_EQ(throttle.failureCount(client), 0u);
    EXPECT_EQ(throttle.admit(client, now), Clock::duration::zero());
}

TEST(FailureThrottle, ParallelAttemptsQueueUpAndBeyondTheLongestWaitAreRefused) {
    FailureThrottle throttle;
    const NetworkAddress client = address("2001:db8::1");
    const Clock::time_point now{};
    for (unsigned i = 0; i < FailureThrottle::kFreeFailures + 4; ++i) {
        throttle.failed(client, now);
    }
    // Spacing is now 8 s: attempts sent at once get turns 8 s apart, and those beyond 10 s of
    // waiting are refused without a check.
    EXPECT_EQ(throttle.admit(client, now), std::optional<Clock::duration>(8s));
    EXPECT_FALSE(throttle.admit(client, now).has_value());
    EXPECT_FALSE(throttle.admit(address("2001:db8::2"), now).has_value()) << "one /64 counts as one client";
    EXPECT_EQ(throttle.admit(address("2001:db8:0:1::1"), now), Clock::duration::zero());
    EXPECT_EQ(throttle.admit(client, now + 8s), std::optional<Clock::duration>(8s));
}

TEST(FailureThrottle, ForgetsAfterAQuietPeriodAndStaysBounded) {
    FailureThrottle throttle;
    const NetworkAddress client = address("10.0.0.1");
    const Clock::time_point start{};
    for (unsigned i = 0; i < 20; ++i) {
        throttle.failed(client, start);
    }
    EXPECT_EQ(throttle.admit(client, start), std::optional<Clock::duration>(FailureThrottle::kMaxSpacing));
    EXPECT_FALSE(throttle.admit(client, start).has_value());
    EXPECT_EQ(throttle.admit(client, start + FailureThrottle::kForgetAfter), Clock::duration::zero());
    EXPECT_EQ(throttle.failureCount(client), 0u);

    // A spray of addresses evicts the quietest, never growing past the capacity.
    for (std::size_t i = 0; i <= FailureThrottle::kCapacity; ++i) {
        const auto n = static_cast<std::uint32_t>(i);
        throttle.failed(
            NetworkAddress::fromV4({11, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                                    static_cast<std::uint8_t>(n)}),
            start + std::chrono::milliseconds(i));
    }
    EXPECT_EQ(throttle.failureCount(NetworkAddress::fromV4({11, 0, 0, 0})), 0u) << "the oldest made room";
    EXPECT_EQ(throttle.failureCount(NetworkAddress::fromV4({11, 0, 0, 1})), 1u);
}

} // namespace
} // namespace vexa
