/*
 * Tests how often an address may cause a log line and what happens when the limiter's table is
 * full. Times are computed from a fixed start, so nothing sleeps.
 */
#include "AddressLogLimiter.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

using namespace std::chrono_literals;
using Clock = AddressLogLimiter::Clock;

NetworkAddress v4(std::uint8_t last) { return NetworkAddress::fromV4({127, 0, 0, last}); }

TEST(AddressLogLimiter, OneLinePerAddressAndInterval) {
    AddressLogLimiter limiter(60s, 16);
    const Clock::time_point start{};
    EXPECT_TRUE(limiter.shouldLog(v4(3), start));
    EXPECT_FALSE(limiter.shouldLog(v4(3), start + 1s));
    EXPECT_TRUE(limiter.shouldLog(v4(4), start + 1s)) << "another address has its own minute";
    EXPECT_FALSE(limiter.shouldLog(v4(3), start + 59s));
    // The interval ends at exactly 60 s and runs from the last line granted: the refusals at 1 s
    // and 59 s did not extend it.
    EXPECT_TRUE(limiter.shouldLog(v4(3), start + 60s));
    EXPECT_FALSE(limiter.shouldLog(v4(3), start + 119s));
    EXPECT_TRUE(limiter.shouldLog(v4(3), start + 120s));
    // The mapped form of an IPv4 client is the same client.
    EXPECT_FALSE(limiter.shouldLog(
        NetworkAddress::fromV6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 3}), start + 121s));
}

TEST(AddressLogLimiter, AFloodOfAddressesStaysWithinItsCapacity) {
    AddressLogLimiter limiter(60s, 4);
    const Clock::time_point start{};
    for (std::uint8_t last = 1; last <= 4; ++last) {
        EXPECT_TRUE(limiter.shouldLog(v4(last), start));
    }
    // A full table refuses a newcomer rather than dropping a recent entry.
    EXPECT_FALSE(limiter.shouldLog(v4(5), start + 1s)) << "full, and every entry is recent";
    EXPECT_FALSE(limiter.shouldLog(v4(1), start + 1s));
    // Once the minute has passed, old entries make room.
    EXPECT_TRUE(limiter.shouldLog(v4(5), start + 60s));
    // All four entries date from the start, so there is room for a second newcomer at the same
    // instant.
    EXPECT_TRUE(limiter.shouldLog(v4(6), start + 60s));
}

} // namespace
} // namespace vexa
