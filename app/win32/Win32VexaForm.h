#pragma once

#include "FormLayout.h"
#include "FormView.h"
#include "VexaForm.h"
#include "Win32Handles.h"
#include "Win32SpinEdit.h"
#include "Win32TrayIcon.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace vexa {

/// The platform's message box (showMessageBox: MessageBoxW with the described button names):
/// owner, text, caption, style; the button pressed. Tests put a recorder in its place.
using MessageBoxFunction =
    std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style)>;

/// What the Windows window takes from the system besides the logic's services.
struct Win32FormPlatform {
    FormServices services;
    /// The notification area (Shell_NotifyIconW), kept by the caller.
    Win32NotifyIconShell* shell = nullptr;
    MessageBoxFunction messageBox;
};

/// The main window frmVexaForm as a Win32 window of class "TfrmVexaForm": the stored layout in
/// pixels at 96 dots per inch, scaled for the screen's; the port field an edit with an up-down
/// control carrying the spin edit's rules; the two service pictures; the popup menu with its bold
/// default item; the notification-area icon; the message boxes. A thin view over TfrmVexaForm, to
/// which it passes every request of the user and the desktop. Everything runs on the thread that
/// creates it.
class Win32VexaForm : private FormView {
public:
    /// The window class name a second copy looks for.
    static constexpr const wchar_t* kClassName = L"TfrmVexaForm";

    /// Builds the window (hidden) and runs the logic's creation; an error in it is reported and
    /// ends it early, and the window is created all the same. Throws, naming the step that
    /// failed, when the window, a control, a picture, the menu or the icon cannot be made; what
    /// was made by then is released and the window is gone.
    explicit Win32VexaForm(Win32FormPlatform platform);
    /// Stops a running service, removes the icon and destroys the window.
    ~Win32VexaForm() override;
    Win32VexaForm(const Win32VexaForm&) = delete;
    Win32VexaForm& operator=(const Win32VexaForm&) = delete;

    TfrmVexaForm& Form() { return *form_; }
    HWND Handle() const { return window_.get(); }
    HWND Control(int id) const { return GetDlgItem(window_.get(), id); }
    HMENU PopupMenu1() const { return popupMenu_.get(); }
    Win32TrayIcon& TrayIcon1() { return *trayIcon_; }
    /// The factor of the layout: the screen's dots per inch over 96.
    double Scale() const { return scale_; }

    /// Keyboard handling of a message taken from the queue before it is dispatched: Alt with a
    /// caption's accelerator runs that action, and the dialog keys move the focus. True when the
    /// message has been handled.
    bool PreTranslate(MSG& message);
    /// Runs the message loop until the window's Exit (or the session's end) ends it.
    int RunMessageLoop();
    /// The shell asked for a minimised start: the window starts hidden, as after "/s".
    void StartMinimized() { minimized_ = true; }

private:
    /// Every message, its errors caught here and shown with the default error report.
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    /// The default error report of an error that escaped the handling of a message.
    void reportEscapedError(const std::string& message);

    /// The controls of the stored layout (form_layout::kControls), in its order, in the window's font.
    void buildControls();
    void buildPortField(HWND port);
    void buildMenu();
    HWND makeControl(const form_layout::ControlLayout& layout);
    int scaled(int pixels) const;
    void applyFont(const std::wstring& family);
    void fitLabel(int id);
    void centre();

    // FormControls (Win32FormControls.cpp)
    std::vector<std::string> installedFonts() const override;
    void setFontFamily(const std::string& family) override;
    void setServerName(const std::string& name) override;
    void setInfoText(const std::string& text) override;
    void setActionCaption(FormAction action, const std::string& caption) override;
    void setActionEnabled(FormAction action, bool enabled) override;
    std::int64_t portValue() override;
    void setPortValue(std::int64_t value) override;
    void setPortEnabled(bool enabled) override;
    void showServicePicture(bool running) override;
    bool canFocusButton(FormButton button) const override;
    void focusButton(FormButton button) override;
    // FormWindow (Win32VexaForm.cpp)
    bool isWindowShown() const override;
    bool isWindowMinimized() const override;
    void setWindowMinimized() override;
    void setWindowNormal() override;
    void showWindow() override;
    void showWindowMinimized() override;
    void hideWindow() override;
    void bringWindowToForeground(const std::string& activationToken) override;
    void closeWindow() override;
    void terminate() override;
    // FormDialogs (Win32FormDialogs.cpp)
    DialogResult showMessage(const std::string& text, DialogType type, std::uint8_t buttons) override;
    void showErrorReport(const std::string& message) override;
    // FormTray (Win32FormTray.cpp)
    void setTrayVisible(bool visible) override;
    bool trayInArea() const override;
    bool trayWaitingForArea() const override;
    void setTrayImage(int index) override;
    void setTrayTip(const std::string& tip) override;
    void showTrayBalloon(TBalloonInfoIconFlag kind, const std::string& title, const std::string& text,
                         TBalloonTimeout seconds) override;
    void hideTrayBalloon() override;

    Win32FormPlatform platform_;
    double scale_ = 1.0;
    bool minimized_ = false;
    bool centred_ = false;
    std::array<std::string, 4> actionCaptions_;
    // What the window shows outlives it: declared before it, released after it.
    std::array<UniqueIcon, 4> pictures_; ///< imgStart, imgStop, tray running, tray stopped
    UniqueFont font_;
    UniqueFont portFont_; ///< txtPort's, where the window's is too wide for the widest port; else empty
    UniqueMenu popupMenu_;
    UniqueWindow window_;
    std::unique_ptr<Win32SpinEdit> txtPort_;
    std::unique_ptr<Win32TrayIcon> trayIcon_;
    /// Last, so that it goes first: a running service stops before the icon and the window go.
    std::unique_ptr<TfrmVexaForm> form_;
};

} // namespace vexa
