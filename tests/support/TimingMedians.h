#pragma once

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace vexa::testing {

/// The median times of two operations, in milliseconds.
struct MedianTimes {
    double firstMs = 0;
    double secondMs = 0;
};

/// Times `first` and `second` (each given the round's number) in `rounds` rounds that take turns,
/// so that a busy moment of the machine falls on both alike; their medians.
template <typename First, typename Second>
MedianTimes alternatingMedians(First first, Second second, int rounds = 9) {
    const auto timeMs = [](auto& operation, int round) {
        const auto start = std::chrono::steady_clock::now();
        operation(round);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> firstTimes;
    std::vector<double> secondTimes;
    for (int round = 0; round < rounds; ++round) {
        firstTimes.push_back(timeMs(first, round));
        secondTimes.push_back(timeMs(second, round));
    }
    const auto median = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    return {median(firstTimes), median(secondTimes)};
}

/// Whether the two medians are alike: each less than twice the other, a margin wide enough for a
/// shared machine and narrow enough to show a step skipped for one of them.
inline ::testing::AssertionResult takeTheSameTime(const MedianTimes& times) {
    std::ostringstream text;
    text << times.firstMs << " ms vs " << times.secondMs << " ms";
    if (times.secondMs > times.firstMs * 0.5 && times.secondMs < times.firstMs * 2.0) {
        return ::testing::AssertionSuccess() << text.str();
    }
    return ::testing::AssertionFailure() << text.str();
}

} // namespace vexa::testing
