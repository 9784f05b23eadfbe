// The guard at the entries Windows calls: a window procedure whose work throws, and the form's
// wait, whose window procedure runs the logic's work from the message loop.
#include "CallbackGuard.h"
#include "Win32FormWait.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {
namespace {

/// A window whose handling of WM_APP throws (wParam 1) or answers 7 (wParam 0).
struct GuardTarget {
    std::vector<std::string> reports;
    bool throwStd = true;
};

LRESULT CALLBACK throwingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* target = reinterpret_cast<GuardTarget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (target == nullptr || message != WM_APP) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return guardedCallback<LRESULT>(
        [&]() -> LRESULT {
            if (wParam == 0) {
                return 7;
            }
            if (target->throwStd) {
                throw std::runtime_error("injected failure");
            }
            throw 42;
        },
        [&](const std::string& error) { target->reports.push_back(error); }, LRESULT{-1});
}

// What a window procedure calls may throw; the procedure's guard turns that into a report and
// an answer, and the window goes on receiving messages.
TEST(CallbackGuard, AnErrorInAWindowProcedureIsReportedNotThrownAcrossIt) {
    static constexpr wchar_t kClass[] = L"VexaGuardTestWindow";
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = throwingProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    const HWND window = CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    GuardTarget target;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&target));

    EXPECT_EQ(SendMessageW(window, WM_APP, 1, 0), -1);
    target.throwStd = false;
    EXPECT_EQ(SendMessageW(window, WM_APP, 1, 0), -1);
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), 7) << "the window goes on";
    EXPECT_EQ(target.reports, (std::vector<std::string>{"injected failure", ""}));
    DestroyWindow(window);
    UnregisterClassW(kClass, GetModuleHandleW(nullptr));
}

// A wait's end runs from the message loop: what its work throws stops in the wait's window
// procedure, and the loop goes on to the next wait.
TEST(CallbackGuard, AWaitWhoseWorkThrowsLeavesTheMessageLoopRunning) {
    int thrown = 0;
    bool later = false;
    const auto failing = startWin32FormWait(std::chrono::milliseconds(1), [&thrown] {
        ++thrown;
        throw 42;
    });
    const auto failingStd = startWin32FormWait(std::chrono::milliseconds(1), [&thrown] {
        ++thrown;
        throw std::runtime_error("injected failure");
    });
    const auto next = startWin32FormWait(std::chrono::milliseconds(20), [&later] {
        later = true;
        PostQuitMessage(0);
    });
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    EXPECT_EQ(thrown, 2);
    EXPECT_TRUE(later);
}

} // namespace
} // namespace vexa
