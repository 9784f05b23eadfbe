// The icon's own rules without a toolkit: text limits on UTF-8, what each notification means, the
// single-click steps, the retries of an add that timed out and the wait for a notification area.
#include "TrayRules.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vexa {
namespace {

TEST(TrayRules, Utf8PrefixKeepsWholeCharactersWithinTheByteLimit) {
    const std::string kana = "タ";                // 3 bytes
    const std::string accent = "é";               // 2 bytes
    const std::string emoji = "\xF0\x9F\x98\x80"; // 4 bytes
    const auto repeat = [](const std::string& text, int count) {
        std::string result;
        for (int i = 0; i < count; ++i) {
            result += text;
        }
        return result;
    };
    struct Row {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const Row rows[] = {
        {"empty", "", 63, ""},
        {"ascii at limit", std::string(63, 'a'), 63, std::string(63, 'a')},
        {"ascii one over", std::string(64, 'a'), 63, std::string(63, 'a')},
        {"kana exactly 63", repeat(kana, 21), 63, repeat(kana, 21)},
        {"kana crossing", repeat(kana, 22), 63, repeat(kana, 21)},
        {"kana after one ascii", "a" + repeat(kana, 21), 63, "a" + repeat(kana, 20)},
        {"two-byte crossing", repeat(accent, 32), 63, repeat(accent, 31)},
        {"four bytes not split", "aa" + emoji, 5, "aa"},
        {"four bytes fit", "a" + emoji + "b", 5, "a" + emoji},
        {"text 255", std::string(300, 'x'), 255, std::string(255, 'x')},
        {"zero limit", "abc", 0, ""},
        // Bytes that start no valid sequence count alone; a cut sequence at the end is such bytes.
        {"stray continuation",
         "a\x80"
         "b",
         2, "a\x80"},
        {"cut sequence", "ab\xE3\x82", 3, "ab\xE3"},
        {"encoded surrogate", "\xED\xA0\x80z", 2, "\xED\xA0"},
        {"overlong", "\xC0\xAFz", 3, "\xC0\xAFz"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(std::string(utf8Prefix(row.text, row.limit)), row.expected) << row.name;
    }
}

TEST(TrayRules, ALeftReleaseWaitsForASingleClickUnlessItEndsADoubleClick) {
    struct Row {
        bool hasOnClick;
        bool pendingBefore;
        ClickStep step;
        bool pendingAfter;
    };
    const Row rows[] = {
        {false, false, ClickStep::Drop, false},
        {false, true, ClickStep::Drop, false},
        {true, false, ClickStep::Wait, true},
        {true, true, ClickStep::EndDoubleClick, false},
    };
    for (const Row& row : rows) {
        bool pending = row.pendingBefore;
        EXPECT_EQ(singleClickStep(row.hasOnClick, pending), row.step) << row.hasOnClick << row.pendingBefore;
        EXPECT_EQ(pending, row.pendingAfter) << row.hasOnClick << row.pendingBefore;
    }
    EXPECT_EQ(singleClickDelay(500), std::chrono::milliseconds(550));
}

TEST(TrayRules, AnAddThatTimedOutIsRetriedAFewTimes) {
    struct Row {
        const char* name;
        int failedAdds;     ///< adds refused before one is taken (-1: never taken)
        bool timeout;       ///< the refusals are time-outs worth retrying
        bool addedAfterAll; ///< the check after the first pause finds the icon
        bool inTray;
        int adds;
        int checks;
        int pauses;
    };
    const Row rows[] = {
        {"first add taken", 0, true, false, true, 1, 0, 0},
        {"refused, no time-out", -1, false, false, false, 1, 0, 0},
        {"timed out, added after all", -1, true, true, true, 1, 1, 1},
        {"taken on the third try", 2, true, false, true, 3, 1, 2},
        {"never taken", -1, true, false, false, 1 + kMaxAddRetries, 1, kMaxAddRetries},
    };
    for (const Row& row : rows) {
        int adds = 0;
        int checks = 0;
        std::vector<std::chrono::milliseconds> pauses;
        const bool inTray = addWithTimeoutRetry({
            .add = [&] { return ++adds > row.failedAdds && row.failedAdds >= 0; },
            .timedOut = [&] { return row.timeout; },
            .addedAfterAll =
                [&] {
                    ++checks;
                    return row.addedAfterAll;
                },
            .pause = [&](std::chrono::milliseconds pause) { pauses.push_back(pause); },
        });
        EXPECT_EQ(inTray, row.inTray) << row.name;
        EXPECT_EQ(adds, row.adds) << row.name;
        EXPECT_EQ(checks, row.checks) << row.name;
        EXPECT_EQ(static_cast<int>(pauses.size()), row.pauses) << row.name;
        for (const auto pause : pauses) {
            EXPECT_EQ(pause, kAddRetryPause) << row.name;
        }
    }
}

TEST(TrayRules, TheWaitForAnAreaEndsWithTheAreaOrWhenItsTimeHasPassedByTheClock) {
    using namespace std::chrono_literals;
    using Outcome = TrayAreaWait::Outcome;
    using State = TrayAreaWait::State;
    const TrayAreaWait::Clock::time_point start{100s};
    EXPECT_EQ(kTrayAreaWait, 30s);

    // What the caller does at each step: a time (the timer fired then) or the area's arrival.
    struct Step {
        std::optional<std::chrono::milliseconds> firedAfter; ///< none: the area appeared
        Outcome outcome;
        std::chrono::milliseconds remaining; ///< after the step, at its time
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        State end;
    };
    const std::optional<std::chrono::milliseconds> area;
    const Row rows[] = {
        {"the area in time", {{10s, Outcome::KeepWaiting, 20s}, {area, Outcome::Found, 0ms}}, State::Found},
        {"a timer that fires early waits on",
         {{28500ms, Outcome::KeepWaiting, 1500ms}, {30s, Outcome::GiveUp, 0ms}},
         State::GivenUp},
        {"a late timer gives up at once", {{45s, Outcome::GiveUp, 0ms}}, State::GivenUp},
        {"an area after giving up changes nothing",
         {{30s, Outcome::GiveUp, 0ms}, {area, Outcome::None, 0ms}, {31s, Outcome::None, 0ms}},
         State::GivenUp},
        {"a timer after the area changes nothing",
         {{area, Outcome::Found, 0ms}, {30s, Outcome::None, 0ms}},
         State::Found},
    };
    for (const Row& row : rows) {
        TrayAreaWait wait;
        EXPECT_EQ(wait.state(), State::NotWaiting) << row.name;
        ASSERT_EQ(wait.begin(start), Outcome::KeepWaiting) << row.name;
        EXPECT_TRUE(wait.waiting()) << row.name;
        EXPECT_EQ(wait.remaining(start), kTrayAreaWait) << row.name;
        std::chrono::milliseconds at{0};
        for (const Step& step : row.steps) {
            at = step.firedAfter.value_or(at);
            EXPECT_EQ(step.firedAfter ? wait.check(start + at) : wait.areaFound(), step.outcome)
                << row.name << " at " << at.count() << " ms";
            EXPECT_EQ(wait.remaining(start + at), step.remaining)
                << row.name << " at " << at.count() << " ms";
        }
        EXPECT_EQ(wait.state(), row.end) << row.name;
    }

    // The remainder is rounded up, so that a timer armed for it does not fire before the deadline.
    TrayAreaWait wait(2s);
    wait.begin(start);
    EXPECT_EQ(wait.remaining(start + 1999999us), 1ms);
    // A wait of no length is over at once; no wait, nothing to do.
    EXPECT_EQ(TrayAreaWait(0ms).begin(start), Outcome::GiveUp);
    EXPECT_EQ(TrayAreaWait().check(start), Outcome::None);
    EXPECT_EQ(TrayAreaWait().areaFound(), Outcome::None);
}

} // namespace
} // namespace vexa
