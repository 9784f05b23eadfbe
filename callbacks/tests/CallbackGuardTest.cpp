// The guard every callback's entry goes through: what is thrown, what is reported, what the
// caller gets back.
#include "CallbackGuard.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {
namespace {

TEST(CallbackGuard, WhateverTheWorkThrowsIsReportedOnceAndTheFailedAnswerReturned) {
    const struct {
        const char* name;
        std::function<int()> work;
        int answer;
        std::vector<std::string> reports;
    } cases[] = {
        {"returns", [] { return 7; }, 7, {}},
        {"std::exception",
         []() -> int { throw std::runtime_error("injected failure"); },
         -1,
         {"injected failure"}},
        {"std::exception without a message", []() -> int { throw std::runtime_error(""); }, -1, {""}},
        {"not a std::exception", []() -> int { throw 42; }, -1, {""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> reports;
        const int answer = guardedCallback(
            c.work, [&reports](const std::string& message) { reports.push_back(message); }, -1);
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(reports, c.reports) << c.name;
    }
}

TEST(CallbackGuard, AReportThatFailsIsDroppedAndTheWorkWithoutAResultIsGuardedToo) {
    int reports = 0;
    const auto failingReport = [&reports](const std::string&) {
        ++reports;
        throw std::logic_error("the report failed too");
    };
    EXPECT_EQ(guardedCallback([]() -> long { throw 1.5; }, failingReport, 0L), 0L);
    guardedCallback([] { throw std::runtime_error("void work"); }, failingReport);
    EXPECT_EQ(reports, 2);

    bool ran = false;
    std::vector<std::string> seen;
    guardedCallback([&ran] { ran = true; }, [&seen](const std::string& message) { seen.push_back(message); });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(seen.empty()) << "work that succeeds is not reported";
    static_assert(noexcept(guardedCallback([] {}, [](const std::string&) {})));
}

} // namespace
} // namespace vexa
