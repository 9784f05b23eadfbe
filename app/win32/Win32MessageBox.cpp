#include "Win32MessageBox.h"

#include <string_view>

namespace vexa {

namespace {

constexpr wchar_t kOkText[] = L"OK";
constexpr wchar_t kCancelText[] = L"キャンセル";

/// A message box is a dialog of the class "#32770" whose buttons carry IDOK and IDCANCEL.
LRESULT CALLBACK renameButtons(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        const auto window = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        if (std::wstring_view(className) == L"#32770") {
            for (const auto& [id, text] : {std::pair{IDOK, kOkText}, std::pair{IDCANCEL, kCancelText}}) {
                if (const HWND button = GetDlgItem(window, id)) {
                    SetWindowTextW(button, text);
                }
            }
        }
    }
    // The hook's handle is not needed here: the system ignores it.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

/// The hook of one box, removed when the box has closed.
class ButtonTextHook {
public:
    ButtonTextHook() : hook_(SetWindowsHookExW(WH_CBT, renameButtons, nullptr, GetCurrentThreadId())) {}
    ~ButtonTextHook() {
        if (hook_ != nullptr) {
            UnhookWindowsHookEx(hook_);
        }
    }
    ButtonTextHook(const ButtonTextHook&) = delete;
    ButtonTextHook& operator=(const ButtonTextHook&) = delete;

private:
    HHOOK hook_;
};

} // namespace

int showMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style) {
    // Without the hook the box still shows, with the system's button names.
    const ButtonTextHook hook;
    return MessageBoxW(owner, text.c_str(), caption.c_str(), style);
}

} // namespace vexa
