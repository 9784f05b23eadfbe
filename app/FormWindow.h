#pragma once

#include <string>

namespace vexa {

/// The main window itself as its logic sees it: on the screen or not, its state, the foreground,
/// closing and the end of the message loop.
class FormWindow {
public:
    virtual ~FormWindow() = default;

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
};

} // namespace vexa
