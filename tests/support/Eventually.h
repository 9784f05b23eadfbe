#pragma once

#include <chrono>
#include <thread>

namespace vexa::testing {

/// Waits until `condition` holds, looking again after each short pause, for at most 20 s.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace vexa::testing
