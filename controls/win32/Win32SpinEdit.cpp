#include "Win32SpinEdit.h"

#include "CallbackGuard.h"
#include "Int64Text.h"
#include "SpinEditRules.h"
#include "WindowsText.h"

// clang-format off
#include <commctrl.h>
// clang-format on

#include <optional>
#include <string_view>

namespace vexa {

namespace {

/// The edit's subclass among others the edit may have.
constexpr UINT_PTR kSubclassId = 1;

/// Pixels between the edit's left edge and its text (the font's own margin is wider for East
/// Asian faces and costs a digit in a narrow field).
constexpr int kTextLeftMargin = 1;

/// Pixels of the margins' space the text cannot take: the edit's own before it and the caret's
/// after it (a text that reaches the right margin scrolls to show the caret).
constexpr int kEditOwnGaps = 2;

std::u16string textOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return {text.begin(), text.end()};
}

/// The user's decimal separator.
std::u16string decimalSeparator() {
    wchar_t separator[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) == 0) {
        return u".";
    }
    const std::wstring_view text(separator);
    return {text.begin(), text.end()};
}

} // namespace

Win32SpinEdit::Win32SpinEdit(HWND edit, const Limits& limits) : edit_(edit), limits_(limits) {
    SendMessageW(edit_, EM_LIMITTEXT, static_cast<WPARAM>(limits_.maxLength), 0);
    RECT client{};
    GetClientRect(edit_, &client);
    upDown_ = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE,
                              client.right - limits_.arrowsWidth, 0, limits_.arrowsWidth, client.bottom,
                              edit_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(limits_.upDownId)),
                              GetModuleHandleW(nullptr), nullptr);
    if (upDown_ == nullptr) {
        throw lastErrorOf("CreateWindowExW (up-down)");
    }
    // Its own position means nothing: it stays at 0, far from its limits.
    SendMessageW(upDown_, UDM_SETRANGE32, static_cast<WPARAM>(-32768), 32767);
    SendMessageW(upDown_, UDM_SETPOS32, 0, 0);
    setMargins();
    if (!SetWindowSubclass(edit_, &Win32SpinEdit::subclassProcedure, kSubclassId,
                           reinterpret_cast<DWORD_PTR>(this))) {
        const std::runtime_error error = lastErrorOf("SetWindowSubclass");
        DestroyWindow(upDown_);
        throw error;
    }
}

Win32SpinEdit::~Win32SpinEdit() {
    RemoveWindowSubclass(edit_, &Win32SpinEdit::subclassProcedure, kSubclassId);
}

LRESULT CALLBACK Win32SpinEdit::subclassProcedure(HWND, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                  DWORD_PTR self) {
    auto* spinEdit = reinterpret_cast<Win32SpinEdit*>(self);
    return guardedCallback<LRESULT>([&] { return spinEdit->handle(message, wParam, lParam); },
                                    [&](const std::string& error) {
                                        if (spinEdit->onError) {
                                            spinEdit->onError(error);
                                        }
                                    },
                                    LRESULT{0});
}

LRESULT Win32SpinEdit::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CHAR:
        if (!isAcceptedSpinChar(static_cast<char16_t>(wParam), decimalSeparator(), true)) {
            MessageBeep(MB_OK);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_DOWN) {
            step(wParam == VK_UP);
        }
        break;
    case WM_KEYUP: {
        const LRESULT result = DefSubclassProc(edit_, message, wParam, lParam);
        // A text that no longer is a number becomes the lower limit at once.
        readValue();
        return result;
    }
    case WM_SETFOCUS: {
        const LRESULT result = DefSubclassProc(edit_, message, wParam, lParam);
        selectAllUnlessClicking();
        return result;
    }
    case WM_KILLFOCUS: {
        const LRESULT result = DefSubclassProc(edit_, message, wParam, lParam);
        clamp();
        return result;
    }
    case WM_SETFONT: {
        // A new font resets the edit's margins to the font's own, which puts the text under the
        // arrows again.
        const LRESULT result = DefSubclassProc(edit_, message, wParam, lParam);
        setMargins();
        return result;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->hwndFrom == upDown_ && header->code == UDN_DELTAPOS) {
            step(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta > 0);
            return TRUE; // the arrows' own position stays where it is
        }
        break;
    }
    default:
        break;
    }
    return DefSubclassProc(edit_, message, wParam, lParam);
}

void Win32SpinEdit::setMargins() {
    SendMessageW(edit_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                 MAKELPARAM(kTextLeftMargin, limits_.arrowsWidth));
}

int Win32SpinEdit::TextAreaWidth() const {
    RECT client{};
    GetClientRect(edit_, &client);
    const auto margins = static_cast<DWORD>(SendMessageW(edit_, EM_GETMARGINS, 0, 0));
    return client.right - LOWORD(margins) - HIWORD(margins) - kEditOwnGaps;
}

int Win32SpinEdit::TextWidth(const std::wstring& text) const {
    const HDC context = GetDC(edit_);
    if (context == nullptr) {
        throw lastErrorOf("GetDC (spin edit)");
    }
    const HGDIOBJ old =
        SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(edit_, WM_GETFONT, 0, 0)));
    SIZE extent{};
    const BOOL measured =
        GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(context, old);
    ReleaseDC(edit_, context);
    if (!measured) {
        throw lastErrorOf("GetTextExtentPoint32W");
    }
    return extent.cx;
}

std::int64_t Win32SpinEdit::Value() { return readValue(); }

void Win32SpinEdit::SetValue(std::int64_t value) { writeValue(value); }

void Win32SpinEdit::SetEnabled(bool enabled) {
    EnableWindow(edit_, enabled ? TRUE : FALSE);
    EnableWindow(upDown_, enabled ? TRUE : FALSE);
}

std::int64_t Win32SpinEdit::readValue() {
    if (const std::optional<std::int64_t> value = textToInt64(textOf(edit_))) {
        return *value;
    }
    writeValue(limits_.minValue);
    selectAllUnlessClicking();
    return limits_.minValue;
}

void Win32SpinEdit::writeValue(std::int64_t value) {
    const std::wstring text = std::to_wstring(value);
    if (textOf(edit_) != std::u16string(text.begin(), text.end())) {
        SetWindowTextW(edit_, text.c_str());
    }
}

void Win32SpinEdit::step(bool up) {
    writeValue(clampSpinValue(stepSpinValue(readValue(), 1, up), limits_.minValue, limits_.maxValue));
    SendMessageW(edit_, EM_SETSEL, 0, -1);
}

void Win32SpinEdit::clamp() {
    const std::int64_t value = readValue();
    const std::int64_t clamped = clampSpinValue(value, limits_.minValue, limits_.maxValue);
    if (clamped != value) {
        writeValue(clamped);
    }
}

// A click places the caret where it lands; the keyboard selects the whole text.
void Win32SpinEdit::selectAllUnlessClicking() {
    if (GetKeyState(VK_LBUTTON) >= 0) {
        SendMessageW(edit_, EM_SETSEL, 0, -1);
    }
}

} // namespace vexa
