#include "Win32FormWait.h"

#include "CallbackGuard.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <algorithm>
#include <stdexcept>

namespace vexa {

namespace {

constexpr wchar_t kWaitWindowClass[] = L"VexaFormWait";
constexpr UINT_PTR kWaitTimer = 1;

class Win32FormWait final : public FormWait {
public:
    Win32FormWait(std::chrono::milliseconds delay, std::function<void()> done) : done_(std::move(done)) {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        static const ATOM atom = [instance] {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof(windowClass);
            windowClass.lpfnWndProc = &Win32FormWait::windowProcedure;
            windowClass.hInstance = instance;
            windowClass.lpszClassName = kWaitWindowClass;
            return RegisterClassExW(&windowClass);
        }();
        window_ = atom == 0 ? nullptr
                            : CreateWindowExW(0, kWaitWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                              instance, nullptr);
        if (window_ == nullptr) {
            throw std::runtime_error("CreateWindowExW failed for the wait's window");
        }
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        const auto ms =
            std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
        if (SetTimer(window_, kWaitTimer, static_cast<UINT>(ms), nullptr) == 0) {
            DestroyWindow(window_);
            throw std::runtime_error("SetTimer failed for the wait");
        }
    }
    ~Win32FormWait() override { DestroyWindow(window_); }
    Win32FormWait(const Win32FormWait&) = delete;
    Win32FormWait& operator=(const Win32FormWait&) = delete;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* wait = reinterpret_cast<Win32FormWait*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (wait == nullptr || message != WM_TIMER || wParam != kWaitTimer) {
            return DefWindowProcW(window, message, wParam, lParam);
        }
        KillTimer(window, kWaitTimer);
        // Once only; `done` may destroy this wait, so it runs from a copy of its own.
        const std::function<void()> done = std::move(wait->done_);
        wait->done_ = nullptr;
        // The logic's handlers report their own errors; what still escapes them stops here.
        guardedCallback(
            [&done] {
                if (done) {
                    done();
                }
            },
            [](const std::string&) {});
        return 0;
    }

    std::function<void()> done_;
    HWND window_ = nullptr;
};

} // namespace

std::unique_ptr<FormWait> startWin32FormWait(std::chrono::milliseconds delay, std::function<void()> done) {
    return std::make_unique<Win32FormWait>(delay, std::move(done));
}

} // namespace vexa
