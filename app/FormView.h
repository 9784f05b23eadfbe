#pragma once

#include "DialogTypes.h"
#include "TrayRules.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

/// The actions of the main window's action list, in its order.
enum class FormAction { actStop, actStart, actExit, actOpen };

/// The buttons the handlers give the focus to.
enum class FormButton { cmdStart, cmdStop };

/// What the main window's logic (TfrmVexaForm) asks of a toolkit's window: the controls of the
/// stored layout, the window itself, its dialogs and the notification-area icon. Each toolkit
/// has one implementation (QtVexaForm on Linux, Win32VexaForm on Windows); the logic's tests use a
/// recording fake. Texts are UTF-8. Every call comes from the main thread. Calls that change
/// nothing on the screen raise nothing; the icon's calls raise ENotifyIconError when the
/// notification area refuses.
class FormView {
public:
    virtual ~FormView() = default;

    // Creation.

    /// The family names of the installed fonts.
    virtual std::vector<std::string> installedFonts() const = 0;
    /// The window's font becomes the face `family` (height, character set and style stay); the
    /// labels that size themselves fit their text again.
    virtual void setFontFamily(const std::string& family) = 0;
    /// lblServer's caption, the label fitted to it.
    virtual void setServerName(const std::string& name) = 0;
    /// lblInfo's caption; lines break at LF only.
    virtual void setInfoText(const std::string& text) = 0;

    // Actions: the buttons and menu items bound to an action follow its caption by the action
    // links' rules and its enabled state.

    virtual void setActionCaption(FormAction action, const std::string& caption) = 0;
    virtual void setActionEnabled(FormAction action, bool enabled) = 0;

    // Controls.

    /// txtPort's Value: the text as a number; a text that is not one becomes MinValue first.
    virtual std::int64_t portValue() = 0;
    /// Writes txtPort's Value, without range check.
    virtual void setPortValue(std::int64_t value) = 0;
    /// Enables or disables txtPort together with its up-down arrows.
    virtual void setPortEnabled(bool enabled) = 0;
    /// Shows imgStart and hides imgStop (`running`), or the other way round.
    virtual void showServicePicture(bool running) = 0;
    /// Whether `button` can take the focus now (it is enabled).
    virtual bool canFocusButton(FormButton button) const = 0;
    virtual void focusButton(FormButton button) = 0;

    // The window.

    /// On the screen now (shown, or minimised with a taskbar button).
    virtual bool isWindowShown() const = 0;
    virtual bool isWindowMinimized() const = 0;
    /// Minimises the window on the screen; for a window not shown yet, only records the state (it
    /// stays hidden). A minimise the desktop makes itself reaches TfrmVexaForm::ApplicationMinimized,
    /// a restore TfrmVexaForm::ApplicationRestored.
    virtual void setWindowMinimized() = 0;
    /// The window state becomes normal (neither minimised nor maximised); a window off the screen
    /// comes back in the normal state when it is next shown.
    virtual void setWindowNormal() = 0;
    /// Shows the window in its state (centred on the screen the first time it is shown).
    virtual void showWindow() = 0;
    /// Shows the window minimised with its taskbar button (centred when it is restored the first time).
    virtual void showWindowMinimized() = 0;
    /// Takes the window and its taskbar button off the screen.
    virtual void hideWindow() = 0;
    /// Asks the desktop to make the window the foreground window; `activationToken`, when not
    /// empty, is the desktop's permission to take the focus that a second copy was started with
    /// (an xdg-activation token on Wayland).
    virtual void bringWindowToForeground(const std::string& activationToken) = 0;
    /// Asks the window to close; the request reaches TfrmVexaForm::CloseRequested.
    virtual void closeWindow() = 0;
    /// Ends the message loop once the running handler has returned.
    virtual void terminate() = 0;

    // Dialogs.

    /// A modal message dialog (see MessageDialogs::showMessage).
    virtual DialogResult showMessage(const std::string& text, DialogType type, std::uint8_t buttons) = 0;
    /// The default error report for an error that escaped a handler; `message` is the report text.
    virtual void showErrorReport(const std::string& message) = 0;

    // TrayIcon1.

    /// TrayIcon1.Visible := `visible`.
    virtual void setTrayVisible(bool visible) = 0;
    /// TrayIcon1 is visible and the notification area holds it.
    virtual bool trayInArea() const = 0;
    /// TrayIcon1 is visible but no notification area shows it yet: it goes into one that appears,
    /// and then the view reports TfrmVexaForm::TrayPlaced.
    virtual bool trayWaitingForArea() const = 0;
    /// Copies image `index` of ImageList1 into TrayIcon1's picture.
    virtual void setTrayImage(int index) = 0;
    virtual void setTrayTip(const std::string& tip) = 0;
    virtual void showTrayBalloon(TBalloonInfoIconFlag kind, const std::string& title, const std::string& text,
                                 TBalloonTimeout seconds) = 0;
    virtual void hideTrayBalloon() = 0;
};

} // namespace vexa
