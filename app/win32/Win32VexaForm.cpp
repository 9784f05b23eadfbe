#include "Win32VexaForm.h"

#include "CallbackGuard.h"
#include "FormLayout.h"
#include "Win32FormBindings.h"
#include "Win32MessageBox.h"
#include "Win32Pictures.h"
#include "WindowsText.h"

// clang-format off
#include <commctrl.h>
// clang-format on

#include <stdexcept>
#include <string>

// The window itself: its class, its creation, its messages and the message loop, and what the
// logic asks of the window (FormWindow). The controls are built in Win32FormControls.cpp.

namespace vexa {

namespace {

namespace ids = win32_ids;

/// Posted to itself once a minimise has settled; the logic then hides the window.
constexpr UINT kMinimizedMessage = WM_APP + 1;

/// The Alt keys of the captions' accelerators and the actions they run. Label2's "(&P)" has no
/// target of its own, so Alt+P reaches cmdStop.
struct Accelerator {
    WPARAM key;
    FormAction action;
};
constexpr std::array<Accelerator, 3> kAccelerators{{
    {'S', FormAction::actStart},
    {'P', FormAction::actStop},
    {'X', FormAction::actExit},
}};

/// Registered once per process; a failed registration is tried again by the next window.
void registerWindowClass(HINSTANCE instance, WNDPROC procedure) {
    static const ATOM atom = [instance, procedure] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = instance;
        windowClass.hIcon = sharedIcon(instance, SM_CXICON, SM_CYICON);
        windowClass.hIconSm = sharedIcon(instance, SM_CXSMICON, SM_CYSMICON);
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = Win32VexaForm::kClassName;
        const ATOM registered = RegisterClassExW(&windowClass);
        if (registered == 0) {
            throw lastErrorOf("RegisterClassExW");
        }
        return registered;
    }();
    static_cast<void>(atom);
}

} // namespace

Win32VexaForm::Win32VexaForm(Win32FormPlatform platform) : platform_(std::move(platform)) {
    if (platform_.shell == nullptr) {
        throw std::invalid_argument("Win32VexaForm needs a notification area");
    }
    if (!platform_.messageBox) {
        platform_.messageBox = showMessageBox;
    }
    const INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    if (!InitCommonControlsEx(&controls)) {
        throw lastErrorOf("InitCommonControlsEx");
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    registerWindowClass(instance, &Win32VexaForm::windowProcedure);
    if (const HDC screen = GetDC(nullptr)) {
        scale_ = GetDeviceCaps(screen, LOGPIXELSY) / 96.0;
        ReleaseDC(nullptr, screen);
    }

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    const DWORD exStyle = WS_EX_CONTROLPARENT;
    RECT frame{0, 0, scaled(form_layout::kClientWidth), scaled(form_layout::kClientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    // The window reaches this object from its first message on (WM_NCCREATE).
    window_.reset(CreateWindowExW(exStyle, kClassName, wideFromUtf8(form_layout::kCaption).c_str(), style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, instance, this));
    if (!window_) {
        throw lastErrorOf("CreateWindowExW (" + utf8FromWide(kClassName) + ")");
    }

    pictures_ = {loadPicture(instance, VEXA_IDI_RUNNING, scaled(48), scaled(48)),
                 loadPicture(instance, VEXA_IDI_STOPPED, scaled(48), scaled(48)),
                 loadSmallIcon(instance, VEXA_IDI_TRAY_RUNNING),
                 loadSmallIcon(instance, VEXA_IDI_TRAY_STOPPED)};
    buildControls();
    buildMenu();

    trayIcon_ = std::make_unique<Win32TrayIcon>(Handle(), *platform_.shell);
    trayIcon_->RBPopupMenu = popupMenu_.get();
    trayIcon_->OnDblClick = [this] { form_->ExecuteReported(FormAction::actOpen); };
    trayIcon_->OnPlaced = [this] { form_->TrayPlaced(); };
    trayIcon_->OnFailure = [this](const std::string& message) { form_->TrayFailed(message); };

    form_ = std::make_unique<TfrmVexaForm>(static_cast<FormView&>(*this), platform_.services);
    form_->Create();
}

// The members go in reverse order: the logic (stopping a running service), the icon, the port
// field's subclass, the window with its controls, then the menu, font and pictures it showed.
Win32VexaForm::~Win32VexaForm() = default;

void Win32VexaForm::centre() {
    RECT frame{};
    GetWindowRect(Handle(), &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(Handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(Handle(), nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK Win32VexaForm::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* form = reinterpret_cast<Win32VexaForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return guardedCallback<LRESULT>([&] { return form->handle(window, message, wParam, lParam); },
                                    [form](const std::string& error) { form->reportEscapedError(error); },
                                    LRESULT{0});
}

void Win32VexaForm::reportEscapedError(const std::string& message) {
    showErrorReport(errorReportText(message));
}

LRESULT Win32VexaForm::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        if (!form_) {
            break;
        }
        const int id = LOWORD(wParam);
        const bool fromButton = lParam != 0;
        if (fromButton && HIWORD(wParam) != BN_CLICKED) {
            break;
        }
        for (const FormAction action : ids::kActions) {
            if (id == (fromButton ? ids::buttonOf(action) : ids::menuItemOf(action)) && id != 0) {
                form_->ExecuteReported(action);
                return 0;
            }
        }
        break;
    }
    case WM_CLOSE:
        if (form_ && !form_->CloseRequested()) {
            return 0;
        }
        break;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) {
            minimized_ = true;
            PostMessageW(window, kMinimizedMessage, 0, 0);
        } else if (wParam == SIZE_RESTORED) {
            minimized_ = false;
        }
        break;
    case kMinimizedMessage:
        if (form_ && minimized_) {
            form_->ApplicationMinimized();
        }
        return 0;
    case WM_QUERYENDSESSION:
        // Logging off or shutting down is never refused.
        return TRUE;
    case WM_ENDSESSION:
        if (wParam != FALSE && form_) {
            form_->EndSession();
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Keyboard and loop

bool Win32VexaForm::PreTranslate(MSG& message) {
    if (message.hwnd != Handle() && !IsChild(Handle(), message.hwnd)) {
        return false;
    }
    const bool altHeld = (message.lParam & (1 << 29)) != 0;
    if (message.message == WM_SYSKEYDOWN && altHeld && form_) {
        for (const Accelerator& accelerator : kAccelerators) {
            if (message.wParam == accelerator.key) {
                form_->ExecuteReported(accelerator.action);
                return true;
            }
        }
    }
    return IsDialogMessageW(Handle(), &message) != FALSE;
}

int Win32VexaForm::RunMessageLoop() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!PreTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

// FormWindow

bool Win32VexaForm::isWindowShown() const { return IsWindowVisible(Handle()) != FALSE; }

bool Win32VexaForm::isWindowMinimized() const { return minimized_; }

void Win32VexaForm::setWindowMinimized() {
    if (IsWindowVisible(Handle())) {
        // The minimise reports itself (WM_SIZE); the logic then hides the window.
        ShowWindow(Handle(), SW_MINIMIZE);
    } else {
        minimized_ = true;
    }
}

void Win32VexaForm::setWindowNormal() {
    minimized_ = false;
    if (IsWindowVisible(Handle()) && IsIconic(Handle())) {
        ShowWindow(Handle(), SW_RESTORE);
    }
}

void Win32VexaForm::showWindow() {
    if (!centred_) {
        centred_ = true;
        centre();
    }
    if (minimized_) {
        ShowWindow(Handle(), SW_SHOWMINIMIZED);
    } else {
        ShowWindow(Handle(), IsIconic(Handle()) ? SW_RESTORE : SW_SHOW);
    }
    form_->WindowShown();
}

void Win32VexaForm::showWindowMinimized() {
    if (!centred_) {
        centred_ = true;
        centre();
    }
    minimized_ = true;
    ShowWindow(Handle(), SW_SHOWMINNOACTIVE);
    form_->WindowShown();
}

void Win32VexaForm::hideWindow() { ShowWindow(Handle(), SW_HIDE); }

// Windows has no activation tokens: the foreground rules decide.
void Win32VexaForm::bringWindowToForeground(const std::string&) { SetForegroundWindow(Handle()); }

void Win32VexaForm::closeWindow() { SendMessageW(Handle(), WM_CLOSE, 0, 0); }

void Win32VexaForm::terminate() { PostQuitMessage(0); }

} // namespace vexa
