#include "Win32VexaForm.h"

#include "CallbackGuard.h"
#include "PortFieldFont.h"
#include "Win32FormIds.h"
#include "Win32MessageBox.h"
#include "Win32Pictures.h"
#include "WindowsText.h"

// clang-format off
#include <commctrl.h>
// clang-format on

#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>

namespace vexa {

namespace {

namespace ids = win32_ids;

/// Posted to itself once a minimise has settled; the logic then hides the window.
constexpr UINT kMinimizedMessage = WM_APP + 1;

/// The designed font: "ＭＳ Ｐゴシック", 12 pixels high at 96 dots per inch, Shift-JIS.
constexpr wchar_t kDesignedFont[] = L"ＭＳ Ｐゴシック";
constexpr int kFontHeight = -12;

/// The client area at 96 dots per inch.
constexpr int kClientWidth = 290;
constexpr int kClientHeight = 152;

/// The port field's limits and its arrows' width.
constexpr std::int64_t kPortMin = 0;
constexpr std::int64_t kPortMax = 65535;
constexpr int kPortMaxLength = 5;
constexpr int kUpDownWidth = 15;
/// The smallest character height the port field's font shrinks to (pixels at 96 dpi).
constexpr int kMinPortFontHeight = 8;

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

/// The control (button) that shows an action, or 0.
int buttonOf(FormAction action) {
    switch (action) {
    case FormAction::actStart:
        return ids::cmdStart;
    case FormAction::actStop:
        return ids::cmdStop;
    case FormAction::actExit:
        return ids::cmdClose;
    case FormAction::actOpen:
        return 0;
    }
    return 0;
}

int menuItemOf(FormAction action) {
    switch (action) {
    case FormAction::actStart:
        return ids::mnuStart;
    case FormAction::actStop:
        return ids::mnuStop;
    case FormAction::actExit:
        return ids::mnuExit;
    case FormAction::actOpen:
        return ids::mnuOpen;
    }
    return 0;
}

/// A caption as a menu item's link compares it: without "&" and ASCII case.
std::string linkKey(const std::string& caption) {
    std::string key;
    for (const char c : caption) {
        if (c != '&') {
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return key;
}

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

std::wstring menuText(HMENU menu, int id) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(id), text, 256, MF_BYCOMMAND);
    return text;
}

BOOL CALLBACK setFont(HWND child, LPARAM font) {
    SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    return TRUE;
}

/// Collects the family names into a FontList; a name that cannot be kept ends the enumeration,
/// and the failure is raised once GDI has returned.
struct FontList {
    std::vector<std::string> families;
    std::optional<std::string> failure;
};

int CALLBACK collectFont(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM list) {
    auto& fonts = *reinterpret_cast<FontList*>(list);
    return guardedCallback(
        [&] {
            fonts.families.push_back(utf8FromWide(font->lfFaceName));
            return 1;
        },
        [&fonts](const std::string& message) { fonts.failure = message; },
        0);
}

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

void appendMenuItem(HMENU menu, UINT flags, int id, const std::wstring& caption) {
    if (!AppendMenuW(menu, flags, static_cast<UINT_PTR>(id),
                     flags == MF_SEPARATOR ? nullptr : caption.c_str())) {
        throw lastErrorOf("AppendMenuW");
    }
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
    RECT frame{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    // The window reaches this object from its first message on (WM_NCCREATE).
    window_.reset(CreateWindowExW(exStyle, kClassName, wideFromUtf8(form_texts::kCaption).c_str(), style,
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
    applyFont(kDesignedFont);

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

int Win32VexaForm::scaled(int pixels) const { return static_cast<int>(pixels * scale_ + 0.5); }

HWND Win32VexaForm::makeControl(const wchar_t* className, int id, const wchar_t* text, DWORD style, int left,
                                int top, int width, int height) {
    const HWND control = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, scaled(left),
                                         scaled(top), scaled(width), scaled(height), Handle(),
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         GetModuleHandleW(nullptr), nullptr);
    if (control == nullptr) {
        throw lastErrorOf("CreateWindowExW (control " + std::to_string(id) + ")");
    }
    return control;
}

void Win32VexaForm::buildControls() {
    makeControl(L"STATIC", ids::Label1, L"コンピュータ名:", SS_LEFT, 8, 12, 75, 12);
    makeControl(L"STATIC", ids::lblServer, wideFromUtf8(form_texts::kDesignedServerName).c_str(),
                SS_LEFT | SS_NOPREFIX, 96, 12, 179, 12);
    makeControl(L"STATIC", ids::Label2, L"ポート番号(&P):", SS_LEFT, 8, 36, 72, 12);

    // txtPort: an edit with the arrows inside its right edge.
    const HWND port =
        makeControl(L"EDIT", ids::txtPort, L"80", WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, 96, 32, 57, 21);
    SetWindowLongPtrW(port, GWL_EXSTYLE, GetWindowLongPtrW(port, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    SetWindowPos(port, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    txtPort_ = std::make_unique<Win32SpinEdit>(
        port,
        Win32SpinEdit::Limits{kPortMin, kPortMax, kPortMaxLength, scaled(kUpDownWidth), ids::txtPortUpDown});
    txtPort_->onError = [this](const std::string& message) { reportEscapedError(message); };

    const HWND start =
        makeControl(L"STATIC", ids::imgStart, L"", SS_ICON | SS_REALSIZECONTROL, 16, 56, 48, 48);
    SendMessageW(start, STM_SETICON, reinterpret_cast<WPARAM>(pictures_[0].get()), 0);
    const HWND stop = makeControl(L"STATIC", ids::imgStop, L"", SS_ICON | SS_REALSIZECONTROL, 16, 56, 48, 48);
    SendMessageW(stop, STM_SETICON, reinterpret_cast<WPARAM>(pictures_[1].get()), 0);
    for (const HWND picture : {start, stop}) {
        SetWindowPos(picture, nullptr, scaled(16), scaled(56), scaled(48), scaled(48), SWP_NOZORDER);
    }
    makeControl(L"STATIC", ids::lblInfo, wideFromUtf8("ここにバージョンが表示されます。").c_str(),
                SS_CENTER | SS_NOPREFIX, 72, 64, 217, 57);

    makeControl(L"BUTTON", ids::cmdStart, L"開始(&S)", WS_TABSTOP | BS_PUSHBUTTON, 8, 120, 75, 25);
    makeControl(L"BUTTON", ids::cmdStop, L"停止(&P)", WS_TABSTOP | BS_PUSHBUTTON, 96, 120, 75, 25);
    // cmdClose takes its caption from actExit.
    makeControl(L"BUTTON", ids::cmdClose, L"終了(&X)", WS_TABSTOP | BS_PUSHBUTTON, 208, 120, 75, 25);

    actionCaptions_ = {form_texts::kStopCaption, form_texts::kStartCaption, "終了(&X)", "開く(&M)"};
}

void Win32VexaForm::buildMenu() {
    popupMenu_.reset(CreatePopupMenu());
    if (!popupMenu_) {
        throw lastErrorOf("CreatePopupMenu");
    }
    const HMENU menu = popupMenu_.get();
    appendMenuItem(menu, MF_STRING, ids::mnuOpen, L"開く(&M)");
    appendMenuItem(menu, MF_SEPARATOR, 0, {});
    appendMenuItem(menu, MF_STRING, ids::mnuStop, wideFromUtf8(form_texts::kStopCaption));
    appendMenuItem(menu, MF_STRING, ids::mnuStart, wideFromUtf8(form_texts::kStartCaption));
    appendMenuItem(menu, MF_SEPARATOR, 0, {});
    appendMenuItem(menu, MF_STRING, ids::mnuExit, L"終了(&X)");
    // The default item shows in bold.
    SetMenuDefaultItem(menu, ids::mnuOpen, FALSE);
}

void Win32VexaForm::applyFont(const std::wstring& family) {
    LOGFONTW description{};
    description.lfHeight = scaled(-kFontHeight) * -1;
    description.lfCharSet = SHIFTJIS_CHARSET;
    description.lfWeight = FW_NORMAL;
    std::wcsncpy(description.lfFaceName, family.c_str(), LF_FACESIZE - 1);
    UniqueFont font(CreateFontIndirectW(&description));
    if (!font) {
        throw lastErrorOf("CreateFontIndirectW");
    }
    EnumChildWindows(Handle(), setFont, reinterpret_cast<LPARAM>(font.get()));
    // The controls have let go of the old fonts.
    font_ = std::move(font);
    portFont_.reset();
    for (const int label : {ids::Label1, ids::lblServer, ids::Label2}) {
        fitLabel(label);
    }
    // The designed face fits the widest port into the designed field; a stand-in (Wine's IPA
    // faces, a system without the Japanese fonts) may not: the field then keeps its place and
    // size and takes the face a little smaller.
    portFont_ = fitFieldFont(*txtPort_, std::to_wstring(kPortMax), description, scaled(kMinPortFontHeight));
}

void Win32VexaForm::fitLabel(int id) {
    const HWND label = Control(id);
    const HDC context = GetDC(label);
    const HGDIOBJ old = SelectObject(context, font_.get());
    const std::wstring text = windowText(label);
    RECT bounds{0, 0, 0, 0};
    DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(context, old);
    ReleaseDC(label, context);
    SetWindowPos(label, nullptr, 0, 0, bounds.right, bounds.bottom, SWP_NOMOVE | SWP_NOZORDER);
}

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
        for (const FormAction action :
             {FormAction::actStop, FormAction::actStart, FormAction::actExit, FormAction::actOpen}) {
            if (id == (fromButton ? buttonOf(action) : menuItemOf(action)) && id != 0) {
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

// FormView

std::vector<std::string> Win32VexaForm::installedFonts() const {
    FontList fonts;
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    const HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &query, collectFont, reinterpret_cast<LPARAM>(&fonts), 0);
    ReleaseDC(nullptr, screen);
    if (fonts.failure) {
        throw std::runtime_error(fonts.failure->empty() ? "EnumFontFamiliesExW" : *fonts.failure);
    }
    return std::move(fonts.families);
}

void Win32VexaForm::setFontFamily(const std::string& family) { applyFont(wideFromUtf8(family)); }

void Win32VexaForm::setServerName(const std::string& name) {
    SetWindowTextW(Control(ids::lblServer), wideFromUtf8(name).c_str());
    fitLabel(ids::lblServer);
}

void Win32VexaForm::setInfoText(const std::string& text) {
    // A static control breaks lines at CR LF.
    std::wstring wide;
    for (const wchar_t c : wideFromUtf8(text)) {
        if (c == L'\n') {
            wide += L'\r';
        }
        wide += c;
    }
    SetWindowTextW(Control(ids::lblInfo), wide.c_str());
}

void Win32VexaForm::setActionCaption(FormAction action, const std::string& caption) {
    std::string& current = actionCaptions_[static_cast<std::size_t>(action)];
    // The action links: a button follows only when it shows the old caption exactly, a menu item
    // when it shows it without regard to case and "&".
    if (const int button = buttonOf(action); button != 0) {
        if (utf8FromWide(windowText(Control(button))) == current) {
            SetWindowTextW(Control(button), wideFromUtf8(caption).c_str());
        }
    }
    const int item = menuItemOf(action);
    if (linkKey(utf8FromWide(menuText(popupMenu_.get(), item))) == linkKey(current)) {
        ModifyMenuW(popupMenu_.get(), static_cast<UINT>(item), MF_BYCOMMAND | MF_STRING,
                    static_cast<UINT_PTR>(item), wideFromUtf8(caption).c_str());
    }
    current = caption;
}

void Win32VexaForm::setActionEnabled(FormAction action, bool enabled) {
    if (const int button = buttonOf(action); button != 0) {
        EnableWindow(Control(button), enabled ? TRUE : FALSE);
    }
    EnableMenuItem(popupMenu_.get(), static_cast<UINT>(menuItemOf(action)),
                   MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

std::int64_t Win32VexaForm::portValue() { return txtPort_->Value(); }

void Win32VexaForm::setPortValue(std::int64_t value) { txtPort_->SetValue(value); }

void Win32VexaForm::setPortEnabled(bool enabled) { txtPort_->SetEnabled(enabled); }

void Win32VexaForm::showServicePicture(bool running) {
    ShowWindow(Control(ids::imgStart), running ? SW_SHOW : SW_HIDE);
    ShowWindow(Control(ids::imgStop), running ? SW_HIDE : SW_SHOW);
}

bool Win32VexaForm::canFocusButton(FormButton button) const {
    const HWND control = Control(button == FormButton::cmdStart ? ids::cmdStart : ids::cmdStop);
    return IsWindowVisible(Handle()) && IsWindowEnabled(control);
}

void Win32VexaForm::focusButton(FormButton button) {
    SetFocus(Control(button == FormButton::cmdStart ? ids::cmdStart : ids::cmdStop));
}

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

DialogResult Win32VexaForm::showMessage(const std::string& text, DialogType type, std::uint8_t buttons) {
    const bool warning = type == DialogType::Warning;
    const UINT style = (warning ? MB_ICONWARNING : MB_ICONINFORMATION) |
                       ((buttons & kButtonCancel) != 0 ? MB_OKCANCEL : MB_OK) | MB_SETFOREGROUND;
    const int pressed = platform_.messageBox(IsWindowVisible(Handle()) ? Handle() : nullptr,
                                             wideFromUtf8(text), warning ? L"警告" : L"情報", style);
    return pressed == IDOK ? DialogResult::Ok : DialogResult::Cancel;
}

void Win32VexaForm::showErrorReport(const std::string& message) {
    platform_.messageBox(IsWindowVisible(Handle()) ? Handle() : nullptr, wideFromUtf8(message),
                         wideFromUtf8(kApplicationTitle), MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
}

void Win32VexaForm::setTrayVisible(bool visible) { trayIcon_->SetVisible(visible); }

bool Win32VexaForm::trayInArea() const { return trayIcon_->Visible() && trayIcon_->InArea(); }

// Shell_NotifyIconW refuses an add while no taskbar runs: the icon then waits for one to announce
// itself, and the window waits with it as for a late panel.
bool Win32VexaForm::trayWaitingForArea() const { return trayIcon_->Visible() && trayIcon_->WaitingForArea(); }

void Win32VexaForm::setTrayImage(int index) {
    trayIcon_->SetIcon(index == TfrmVexaForm::kRunningImage ? pictures_[2].get() : pictures_[3].get());
}

void Win32VexaForm::setTrayTip(const std::string& tip) { trayIcon_->SetTipHelp(tip); }

void Win32VexaForm::showTrayBalloon(TBalloonInfoIconFlag kind, const std::string& title,
                                    const std::string& text, TBalloonTimeout seconds) {
    trayIcon_->ShowBalloon(kind, title, text, seconds);
}

void Win32VexaForm::hideTrayBalloon() { trayIcon_->HideBalloon(); }

} // namespace vexa
