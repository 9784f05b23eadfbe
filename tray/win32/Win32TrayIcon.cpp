#include "Win32TrayIcon.h"

#include "NotifyIconError.h"
#include "WindowsText.h"

#include <algorithm>
#include <cwchar>
#include <thread>

namespace vexa {

namespace {

constexpr wchar_t kCallbackWindowClass[] = L"TCallbackWindow";
constexpr UINT_PTR kSingleClickTimer = 1;

/// Identifiers of live icons go up from 1; a new icon takes one more than the highest in use.
UINT gLastIconId = 0;
int gLiveIcons = 0;

void copyText(wchar_t* field, std::size_t capacity, std::wstring_view text) {
    std::fill(field, field + capacity, L'\0');
    const std::wstring_view cut = utf16Prefix(text, capacity - 1);
    std::copy(cut.begin(), cut.end(), field);
}

ATOM registerCallbackWindowClass(HINSTANCE instance) {
    static const ATOM atom = [instance] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kCallbackWindowClass;
        return RegisterClassExW(&windowClass);
    }();
    return atom;
}

} // namespace

std::wstring_view utf16Prefix(std::wstring_view text, std::size_t maxUnits) {
    if (text.size() <= maxUnits) {
        return text;
    }
    std::size_t length = maxUnits;
    // A high surrogate as the last unit kept would lose its partner.
    if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
        --length;
    }
    return text.substr(0, length);
}

Win32TrayIcon::Win32TrayIcon(HWND owner, Win32NotifyIconShell& shell) : owner_(owner), shell_(shell) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    registerCallbackWindowClass(instance);
    // A hidden top-level window owned by the form: unlike a child window it also receives the
    // shell's broadcast after the taskbar has been re-created.
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kCallbackWindowClass, L"", WS_POPUP, 0, 0, 0, 0, owner,
                              nullptr, instance, nullptr);
    if (window_ == nullptr) {
        throw ENotifyIconError(notify_icon_messages::kCannotRegister);
    }
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32TrayIcon::windowProcedure));
    taskbarCreatedMessage_ = RegisterWindowMessageW(L"TaskbarCreated");

    id_ = gLiveIcons == 0 ? 1 : gLastIconId + 1;
    gLastIconId = id_;
    ++gLiveIcons;

    data_.cbSize = shell_.shellVersion() >= notify_icon_layout::kFirstBalloonVersion
                       ? sizeof(NOTIFYICONDATAW)
                       : NOTIFYICONDATAW_V1_SIZE;
    data_.hWnd = window_;
    data_.uID = id_;
    data_.uCallbackMessage = kTrayCallbackMessage;

    popupMenu = [this](HMENU menu, int X, int Y) {
        TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, X, Y, owner_, nullptr);
    };
}

Win32TrayIcon::~Win32TrayIcon() {
    if (inTray_) {
        update(Operation::Delete);
    }
    --gLiveIcons;
    DestroyWindow(window_);
}

LRESULT CALLBACK Win32TrayIcon::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* icon = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (icon != nullptr) {
        if (message == kTrayCallbackMessage) {
            icon->HandleCallback(wParam, lParam);
            return 0;
        }
        if (message == WM_TIMER && wParam == kSingleClickTimer) {
            KillTimer(window, kSingleClickTimer);
            icon->singleClickDone();
            return 0;
        }
        if (message != 0 && message == icon->taskbarCreatedMessage_) {
            icon->taskbarCreated();
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::size_t Win32TrayIcon::tipLimit() const {
    return shell_.shellVersion() >= notify_icon_layout::kFirstBalloonVersion
               ? win32_tray_limits::kTipUnits
               : win32_tray_limits::kTipUnitsBeforeVersion5;
}

void Win32TrayIcon::update(Operation operation) {
    const bool balloons = shell_.shellVersion() >= notify_icon_layout::kFirstBalloonVersion;
    data_.hIcon = icon_;
    switch (operation) {
    case Operation::ShowBalloon:
    case Operation::HideBalloon:
        if (balloons) {
            data_.uFlags = NIF_MESSAGE | NIF_INFO;
            data_.uTimeout = static_cast<UINT>(balloonTimeout_) * 1000U;
            const bool show = operation == Operation::ShowBalloon;
            copyText(data_.szInfoTitle, std::size(data_.szInfoTitle), show ? balloonTitle_ : L"");
            copyText(data_.szInfo, std::size(data_.szInfo),
                     !show ? L"" : (balloonText_.empty() ? std::wstring_view(L" ") : balloonText_));
            data_.dwInfoFlags = show ? static_cast<DWORD>(balloonIcon_) : 0;
            break;
        }
        [[fallthrough]];
    case Operation::Add:
    case Operation::Modify:
    case Operation::Delete:
        data_.uFlags = NIF_MESSAGE | NIF_ICON | (tip_.empty() ? 0U : static_cast<UINT>(NIF_TIP));
        copyText(data_.szTip, std::size(data_.szTip), utf16Prefix(tip_, tipLimit()));
        break;
    case Operation::ShowIcon:
    case Operation::HideIcon:
        data_.uFlags = NIF_STATE;
        data_.dwState = operation == Operation::HideIcon ? NIS_HIDDEN : 0;
        data_.dwStateMask = NIS_HIDDEN | NIS_SHAREDICON;
        break;
    }

    switch (operation) {
    case Operation::Add:
        add();
        return;
    case Operation::Modify:
        if (!shell_.notifyIcon(NIM_MODIFY, data_)) {
            throw ENotifyIconError(notify_icon_messages::kCannotRegister);
        }
        return;
    case Operation::Delete:
        shell_.notifyIcon(NIM_DELETE, data_);
        inTray_ = false;
        return;
    case Operation::ShowBalloon:
        if (!visible_) {
            SetVisible(true);
            if (visible_) {
                update(Operation::ShowBalloon);
            }
            return;
        }
        break;
    case Operation::HideBalloon:
        if (!visible_) {
            return;
        }
        break;
    case Operation::ShowIcon:
    case Operation::HideIcon:
        if (!shell_.notifyIcon(NIM_MODIFY, data_)) {
            throw ENotifyIconError(notify_icon_messages::kCannotSwitchIcon);
        }
        return;
    }
    if (!shell_.notifyIcon(NIM_MODIFY, data_)) {
        throw ENotifyIconError(notify_icon_messages::kCannotSwitchBalloon);
    }
}

void Win32TrayIcon::add() {
    if (!visible_) {
        return;
    }
    data_.hWnd = window_;
    AddRequests requests;
    requests.add = [this] { return shell_.notifyIcon(NIM_ADD, data_); };
    requests.timedOut = [this] { return shell_.lastError() == ERROR_TIMEOUT; };
    requests.addedAfterAll = [this] { return shell_.notifyIcon(NIM_MODIFY, data_); };
    requests.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    if (!addWithTimeoutRetry(requests)) {
        throw ENotifyIconError(notify_icon_messages::kCannotRegister);
    }
    inTray_ = true;
}

void Win32TrayIcon::SetVisible(bool visible) {
    if (visible == visible_) {
        return;
    }
    visible_ = visible && icon_ != nullptr;
    const bool states = shell_.shellVersion() >= notify_icon_layout::kFirstBalloonVersion;
    if (visible_) {
        update(inTray_ && states ? Operation::ShowIcon : Operation::Add);
    } else if (inTray_) {
        update(states ? Operation::HideIcon : Operation::Delete);
    }
}

void Win32TrayIcon::SetIcon(HICON icon) {
    if (icon == icon_) {
        return;
    }
    icon_ = icon;
    if (inTray_) {
        update(Operation::Modify);
    }
}

void Win32TrayIcon::SetTipHelp(const std::string& text) {
    const std::wstring tip(utf16Prefix(wideFromUtf8(text), tipLimit()));
    if (tip == tip_) {
        return;
    }
    tip_ = tip;
    if (inTray_) {
        update(Operation::Modify);
    }
}

void Win32TrayIcon::ShowBalloon(TBalloonInfoIconFlag kind, const std::string& title, const std::string& text,
                                TBalloonTimeout seconds) {
    balloonIcon_ = kind;
    balloonTitle_ = std::wstring(utf16Prefix(wideFromUtf8(title), win32_tray_limits::kInfoTitleUnits));
    balloonText_ = std::wstring(utf16Prefix(wideFromUtf8(text), win32_tray_limits::kInfoUnits));
    balloonTimeout_ = seconds;
    update(Operation::HideBalloon);
    update(Operation::ShowBalloon);
}

void Win32TrayIcon::HideBalloon() { update(Operation::HideBalloon); }

void Win32TrayIcon::taskbarCreated() {
    // The new taskbar holds no icon: add this one again while it is meant to show.
    inTray_ = false;
    if (visible_) {
        add();
    }
}

void Win32TrayIcon::openMenu(HMENU menu, int X, int Y) {
    if (owner_ != nullptr) {
        SetForegroundWindow(owner_);
        MSG pending;
        while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) {
            if (pending.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(pending.wParam));
                break;
            }
            TranslateMessage(&pending);
            DispatchMessageW(&pending);
        }
    }
    popupMenu(menu, X, Y);
}

void Win32TrayIcon::HandleCallback(WPARAM wParam, LPARAM lParam) {
    if (wParam != id_ || !Enabled) {
        return;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    const int X = cursor.x;
    const int Y = cursor.y;
    const TrayNotificationMeaning meaning = decodeTrayNotification(static_cast<std::uint32_t>(lParam));
    switch (meaning.event) {
    case TrayEvent::Placed: // the Linux shell's; Shell_NotifyIconW announces a new taskbar instead
    case TrayEvent::None:
        return;
    case TrayEvent::MouseMove:
        if (OnMouseMove) {
            OnMouseMove(X, Y);
        }
        return;
    case TrayEvent::MouseDown: {
        const HMENU menu = meaning.button == TrayButton::Left    ? LBPopupMenu
                           : meaning.button == TrayButton::Right ? RBPopupMenu
                                                                 : nullptr;
        if (pressOpensMenu(meaning.button, menu != nullptr, AutoPopup)) {
            openMenu(menu, X, Y);
        } else if (OnMouseDown) {
            OnMouseDown(meaning.button, X, Y);
        }
        return;
    }
    case TrayEvent::MouseUp:
        if (OnMouseUp) {
            OnMouseUp(meaning.button, X, Y);
            return;
        }
        if (meaning.button == TrayButton::Left &&
            singleClickStep(static_cast<bool>(OnClick), clickPending_) == ClickStep::Wait) {
            SetTimer(window_, kSingleClickTimer,
                     static_cast<UINT>(singleClickDelay(GetDoubleClickTime()).count()), nullptr);
        }
        return;
    case TrayEvent::DoubleClick:
        clickPending_ = true;
        if (OnDblClick) {
            OnDblClick();
        }
        return;
    case TrayEvent::BalloonShow:
        if (OnBalloonShow) {
            OnBalloonShow();
        }
        return;
    case TrayEvent::BalloonHide:
        if (OnBalloonHide) {
            OnBalloonHide();
        }
        return;
    case TrayEvent::BalloonTimeout:
        if (OnBalloonTimeout) {
            OnBalloonTimeout();
        }
        return;
    case TrayEvent::BalloonClick:
        if (OnBalloonClick) {
            OnBalloonClick();
        }
        return;
    }
}

void Win32TrayIcon::singleClickDone() {
    if (OnClick && clickPending_ && Enabled) {
        clickPending_ = false;
        OnClick();
    }
    clickPending_ = false;
}

} // namespace vexa
