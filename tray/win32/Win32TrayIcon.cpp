/*
 * Puts an icon in the Windows notification area by joining a core that holds the icon's logic to a
 * hidden callback window and the shell. Requests go outwards: the core calls notifyIcon(), which
 * turns its record into the shell's structure and reports success or the kind of failure. Events
 * come inwards: windowProcedure() picks out the shell's callback, the click timer and the
 * taskbar's announcement, the core chooses a reaction and HandleCallback() carries it out. Both
 * directions share waitingForArea_, set while an add is held for a taskbar and cleared by a delete
 * or the taskbar's arrival.
 */
#include "Win32TrayIcon.h"

#include "CallbackGuard.h"
#include "NotifyIconError.h"
#include "WindowsText.h"

#include <algorithm>
#include <thread>

namespace vexa {

namespace {

constexpr wchar_t kCallbackWindowClass[] = L"TCallbackWindow";
constexpr UINT_PTR kSingleClickTimer = 1;
/// Every icon has a callback window of its own, so one identifier per window tells them apart.
constexpr std::int32_t kIconId = 1;

// The zero fill ends the text and wipes the rest of the field. One unit is kept for the
// terminator, so a capacity of 64 takes 63 units at most, and the capacity must be at least 1.
void copyText(wchar_t* field, std::size_t capacity, const std::string& utf8) {
    std::fill(field, field + capacity, L'\0');
    const std::wstring wide = wideFromUtf8(utf8);
    const std::wstring_view cut = utf16Prefix(wide, capacity - 1);
    std::copy(cut.begin(), cut.end(), field);
}

ATOM registerCallbackWindowClass(HINSTANCE instance) {
    // The static makes the registration happen once, for the first icon; a second one under the
    // same name would fail. A failure here shows as the null window in createCallbackWindow().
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

HWND createCallbackWindow(HWND owner) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    registerCallbackWindowClass(instance);
    // A hidden top-level window owned by the form: unlike a child window it also receives the
    // shell's broadcast after the taskbar has been re-created.
    const HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kCallbackWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                        owner, nullptr, instance, nullptr);
    if (window == nullptr) {
        throw ENotifyIconError(notify_icon_messages::kCannotRegister);
    }
    return window;
}

// The record's flags and state bits are the shell's own.
static_assert(notify_icon_flags::kMessage == NIF_MESSAGE && notify_icon_flags::kIcon == NIF_ICON &&
              notify_icon_flags::kTip == NIF_TIP && notify_icon_flags::kState == NIF_STATE &&
              notify_icon_flags::kInfo == NIF_INFO);
static_assert(notify_icon_state::kHidden == NIS_HIDDEN && notify_icon_state::kSharedIcon == NIS_SHAREDICON);

} // namespace

// The result is a view into `text` and is valid no longer than the characters behind it.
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

Win32TrayIcon::Win32TrayIcon(HWND owner, Win32NotifyIconShell& shell)
    : owner_(owner), shell_(shell), window_(createCallbackWindow(owner)),
      taskbarCreatedMessage_(RegisterWindowMessageW(L"TaskbarCreated")), core_(*this, kIconId) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32TrayIcon::windowProcedure));
    popupMenu = [this](HMENU menu, int X, int Y) {
        TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, X, Y, owner_, nullptr);
    };
}

Win32TrayIcon::~Win32TrayIcon() {
    // Release comes before the window goes, because each request names window_ as the icon's
    // window. Then the pointer is cleared, so a message that still arrives gets the default
    // handling instead of a dying object.
    core_.Release();
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
}

LRESULT CALLBACK Win32TrayIcon::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* icon = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // RegisterWindowMessageW returns 0 when it fails; the test against 0 keeps WM_NULL, which is
    // also 0, from passing as the taskbar's message then.
    const bool ours = icon != nullptr && (message == kTrayCallbackMessage ||
                                          (message == WM_TIMER && wParam == kSingleClickTimer) ||
                                          (message != 0 && message == icon->taskbarCreatedMessage_));
    if (!ours) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // A failure becomes the icon's report; one without a message reads as a refused registration.
    guardedCallback([&] { icon->handleMessage(message, wParam, lParam); },
                    [icon](const std::string& error) {
                        if (icon->OnFailure) {
                            icon->OnFailure(error.empty() ? notify_icon_messages::kCannotRegister : error);
                        }
                    });
    return 0;
}

void Win32TrayIcon::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTrayCallbackMessage) {
        HandleCallback(wParam, lParam);
    } else if (message == WM_TIMER) {
        // SetTimer repeats until stopped. Stopping it before the click is raised makes it fire
        // once, even when OnClick throws.
        KillTimer(window_, kSingleClickTimer);
        singleClickDone();
    } else {
        taskbarCreated();
    }
}

bool Win32TrayIcon::notifyIcon(NotifyIconMessage message, const NotifyIconRecord& record) {
    if (waitingForArea_) {
        // No taskbar holds the icon yet: the core keeps its values and sends them with the add
        // that follows the taskbar's arrival.
        if (message == NotifyIconMessage::Delete) {
            waitingForArea_ = false;
        }
        return true;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = record.size >= notify_icon_layout::kSizeFromVersion5 ? sizeof(NOTIFYICONDATAW)
                                                                       : NOTIFYICONDATAW_V1_SIZE;
    data.hWnd = window_;
    data.uID = static_cast<UINT>(record.id);
    data.uFlags = record.flags; // notify_icon_flags carry the NIF_ values
    data.uCallbackMessage = record.callbackMessage;
    data.hIcon = icon_;
    // The layout before version 5 has a tip of 64 units.
    copyText(data.szTip, record.size >= notify_icon_layout::kSizeFromVersion5 ? std::size(data.szTip) : 64,
             record.tip);
    data.dwState = record.state;
    data.dwStateMask = record.stateMask;
    copyText(data.szInfo, std::size(data.szInfo), record.info);
    data.uTimeout = record.timeoutMs;
    copyText(data.szInfoTitle, std::size(data.szInfoTitle), record.infoTitle);
    data.dwInfoFlags = record.infoFlags;
    const DWORD request = message == NotifyIconMessage::Add      ? NIM_ADD
                          : message == NotifyIconMessage::Modify ? NIM_MODIFY
                                                                 : NIM_DELETE;
    if (shell_.notifyIcon(request, data)) {
        lastError_ = ShellError::None;
        return true;
    }
    // Asked after the add has failed, and just for an add. Returning true keeps the core from
    // retrying or raising an error, while waitingForArea_ holds back later requests.
    if (message == NotifyIconMessage::Add && !shell_.taskbarPresent()) {
        // Started before the taskbar: the icon is held for it, as a late panel's is on Linux.
        waitingForArea_ = true;
        return true;
    }
    // The core repeats an add that timed out; another code, such as ERROR_ACCESS_DENIED, ends the
    // attempt at once.
    lastError_ = shell_.lastError() == ERROR_TIMEOUT ? ShellError::Timeout : ShellError::NoTray;
    return false;
}

void Win32TrayIcon::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// The handle is stored as given and not destroyed here, so the caller must keep it valid while the
// icon uses it. It is stored before the core is told, as a request that follows reads icon_.
void Win32TrayIcon::SetIcon(HICON icon) {
    if (icon == icon_) {
        return;
    }
    icon_ = icon;
    core_.IconChanged();
}

void Win32TrayIcon::taskbarCreated() {
    // The flag is cleared before the core adds the icon, or notifyIcon() would answer that add
    // without sending it. If the add fails again with no taskbar, the flag is set anew and
    // OnPlaced stays silent.
    const bool waited = waitingForArea_;
    waitingForArea_ = false;
    core_.TaskbarCreated();
    if (waited && InArea() && OnPlaced) {
        OnPlaced();
    }
}

void Win32TrayIcon::openMenu(HMENU menu, int X, int Y) {
    if (owner_ != nullptr) {
        // Without the foreground, a menu opened from the notification area does not close when the
        // user clicks elsewhere. Messages already queued are handled before the menu opens.
        SetForegroundWindow(owner_);
        MSG pending;
        while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) {
            if (pending.message == WM_QUIT) {
                // PeekMessageW has taken the quit message out of the queue; posting it again lets
                // the outer loop see it.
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
    if (wParam != IconID()) {
        return;
    }
    using Kind = TrayReaction::Kind;
    const TrayReaction reaction =
        core_.Notified(static_cast<std::uint32_t>(lParam), {
                                                               .leftMenu = LBPopupMenu != nullptr,
                                                               .rightMenu = RBPopupMenu != nullptr,
                                                               .onMouseUp = static_cast<bool>(OnMouseUp),
                                                               .onClick = static_cast<bool>(OnClick),
                                                           });
    // The callback carries no position, so the cursor's screen position is read; it stays 0, 0 if
    // that fails.
    POINT cursor{};
    GetCursorPos(&cursor);
    const int X = cursor.x;
    const int Y = cursor.y;
    const auto raise = [](const std::function<void()>& event) {
        if (event) {
            event();
        }
    };
    switch (reaction.kind) {
    case Kind::MouseMove:
        if (OnMouseMove) {
            OnMouseMove(X, Y);
        }
        return;
    case Kind::OpenMenu:
        openMenu(reaction.button == TrayButton::Left ? LBPopupMenu : RBPopupMenu, X, Y);
        return;
    case Kind::MouseDown:
        if (OnMouseDown) {
            OnMouseDown(reaction.button, X, Y);
        }
        return;
    case Kind::MouseUp:
        if (OnMouseUp) {
            OnMouseUp(reaction.button, X, Y);
        }
        return;
    case Kind::StartClickWait:
        // Setting the timer again under the same number restarts it, so two waits do not overlap.
        SetTimer(window_, kSingleClickTimer,
                 static_cast<UINT>(singleClickDelay(GetDoubleClickTime()).count()), nullptr);
        return;
    case Kind::DoubleClick:
        raise(OnDblClick);
        return;
    case Kind::BalloonShow:
        raise(OnBalloonShow);
        return;
    case Kind::BalloonHide:
        raise(OnBalloonHide);
        return;
    case Kind::BalloonTimeout:
        raise(OnBalloonTimeout);
        return;
    case Kind::BalloonClick:
        raise(OnBalloonClick);
        return;
    case Kind::Placed: // the Linux shell's; Shell_NotifyIconW announces a new taskbar instead
    case Kind::None:
        return;
    }
}

void Win32TrayIcon::singleClickDone() {
    // The core knows whether the click is still pending: after a double click the timer may still
    // run out, and no click is raised.
    if (core_.SingleClickDone(static_cast<bool>(OnClick))) {
        OnClick();
    }
}

} // namespace vexa
