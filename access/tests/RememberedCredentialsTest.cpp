// Credentials remembered after a check: what lets a value in without another check, and what ends it.
#include "RememberedCredentials.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

using Clock = RememberedCredentials::Clock;

TEST(RememberedCredentials, LetsInOnlyTheSameValueOfTheSameFileForAWhile) {
    const Clock::time_point checked{};
    // One second before the end still counts, while the exact end, checked + kRememberFor, is
    // already too late.
    const auto later = checked + RememberedCredentials::kRememberFor - std::chrono::seconds(1);
    const auto expired = checked + RememberedCredentials::kRememberFor;
    // Each row after the first differs from what was remembered in one respect, so a wrong result
    // points to the comparison that failed. The authorization value is compared as written: even
    // the scheme in lower case is not let in and would need a full check.
    const struct {
        const char* name;
        const char* authorization;
        const char* user;
        std::uint64_t generation;
        Clock::time_point now;
        bool letIn;
    } rows[] = {
        {"the same value soon after", "Basic YWxpY2U6cGFzcw==", "alice", 7, later, true},
        {"another value", "Basic YWxpY2U6b3RoZXI=", "alice", 7, later, false},
        {"the scheme written otherwise", "basic YWxpY2U6cGFzcw==", "alice", 7, later, false},
        {"another user named", "Basic YWxpY2U6cGFzcw==", "bob", 7, later, false},
        {"after the file was read again", "Basic YWxpY2U6cGFzcw==", "alice", 8, later, false},
        {"once the time is over", "Basic YWxpY2U6cGFzcw==", "alice", 7, expired, false},
    };
    for (const auto& row : rows) {
        // A new object for each row keeps one lookup from affecting the next.
        RememberedCredentials remembered;
        remembered.remember("Basic YWxpY2U6cGFzcw==", "alice", 7, checked);
        EXPECT_EQ(remembered.contains(row.authorization, row.user, row.generation, row.now), row.letIn)
            << row.name;
    }
}

TEST(RememberedCredentials, AFailedCheckForgetsThatUserOnly) {
    RememberedCredentials remembered;
    const Clock::time_point now{};
    remembered.remember("Basic a1", "alice", 0, now);
    // A second value for the same user, so that forgetting has to go by user and not stop at the
    // first match.
    remembered.remember("Basic a2", "alice", 0, now);
    remembered.remember("Basic b1", "bob", 0, now);
    remembered.forgetUser("alice");
    EXPECT_FALSE(remembered.contains("Basic a1", "alice", 0, now));
    EXPECT_FALSE(remembered.contains("Basic a2", "alice", 0, now));
    EXPECT_TRUE(remembered.contains("Basic b1", "bob", 0, now));
}

TEST(RememberedCredentials, KeepsAtMostItsCapacityTheFirstToExpireMakingRoom) {
    RememberedCredentials remembered;
    const Clock::time_point start{};
    // The <= makes one entry more than fits. Each is remembered 1 ms after the one before, so
    // entry 0 is the first to expire and has to go when the last one arrives.
    for (std::size_t i = 0; i <= RememberedCredentials::kCapacity; ++i) {
        remembered.remember("Basic " + std::to_string(i), "u" + std::to_string(i), 0,
                            start + std::chrono::milliseconds(i));
    }
    EXPECT_EQ(remembered.size(), RememberedCredentials::kCapacity);
    // Later than every entry was remembered, yet early enough for entry 1 to be let in. Entry 1 is
    // just 1 ms younger than entry 0, so the missing entry 0 points to lack of room, not to age.
    const auto now = start + std::chrono::seconds(10);
    EXPECT_FALSE(remembered.contains("Basic 0", "u0", 0, now));
    EXPECT_TRUE(remembered.contains("Basic 1", "u1", 0, now));
    EXPECT_TRUE(remembered.contains("Basic " + std::to_string(RememberedCredentials::kCapacity),
                                    "u" + std::to_string(RememberedCredentials::kCapacity), 0, now));
}

} // namespace
} // namespace vexa
