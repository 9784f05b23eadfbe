// Failed captures in the log: one line per kind of failure per minute, with the count of those
// left out, on a clock the test moves.
#include "CaptureFailureLog.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vexa {
namespace {

using Clock = CaptureFailureLog::Clock;

struct LogFixture {
    std::vector<std::string> lines;
    Clock::time_point now{};
    CaptureFailureLog log{[this](const std::string& line) { lines.push_back(line); }, [this] { return now; }};
};

TEST(CaptureFailureLog, WritesTheFirstOfAKindAndCountsTheRestUntilAMinuteHasPassed) {
    LogFixture f;
    const std::string lost = "Lost the connection to display \":5\"";
    const std::string refused = "Could not read the screen of display \":5\" (X error 8)";
    f.log.failed(lost);
    for (int i = 0; i < 40; ++i) {
        f.now += std::chrono::seconds(1);
        f.log.failed(lost);
    }
    f.log.failed(refused); // another kind has a line of its own at once
    EXPECT_EQ(f.lines, (std::vector<std::string>{"capture failed: " + lost, "capture failed: " + refused}));

    f.now = Clock::time_point{} + std::chrono::seconds(59);
    f.log.failed(lost);
    EXPECT_EQ(f.lines.size(), 2u) << "still within the minute of the first line";
    f.now = Clock::time_point{} + std::chrono::seconds(60);
    f.log.failed(lost);
    ASSERT_EQ(f.lines.size(), 3u);
    EXPECT_EQ(f.lines[2], "capture failed: " + lost + " (and 41 more times since the last line)");

    f.now += std::chrono::minutes(5);
    f.log.failed(lost);
    ASSERT_EQ(f.lines.size(), 4u);
    EXPECT_EQ(f.lines[3], "capture failed: " + lost) << "nothing left out since the last line";
}

TEST(CaptureFailureLog, ManyKindsCannotGrowItBeyondItsLimit) {
    LogFixture f;
    for (std::size_t i = 0; i < CaptureFailureLog::kMaxKinds + 10; ++i) {
        f.log.failed("failure " + std::to_string(i));
    }
    EXPECT_EQ(f.lines.size(), CaptureFailureLog::kMaxKinds)
        << "kinds beyond the limit within a minute are not written";

    f.now += CaptureFailureLog::kInterval;
    f.log.failed("a new kind, once the old ones are a minute old");
    EXPECT_EQ(f.lines.back(), "capture failed: a new kind, once the old ones are a minute old");
}

TEST(CaptureFailureLog, AFailingSinkCostsTheCaptureNothing) {
    CaptureFailureLog log([](const std::string&) { throw std::runtime_error("stderr closed"); });
    EXPECT_NO_THROW(log.failed("Lost the connection to display \":5\""));
}

} // namespace
} // namespace vexa
