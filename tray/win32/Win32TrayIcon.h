#pragma once

#include "TrayIconCore.h"
#include "TrayRules.h"
#include "Win32NotifyIconShell.h"

#include <functional>
#include <string>
#include <string_view>

namespace vexa {

/// The longest beginning of `text` that takes at most `maxUnits` UTF-16 code units; a cut never
/// falls between the two halves of a surrogate pair.
std::wstring_view utf16Prefix(std::wstring_view text, std::size_t maxUnits);

/// The notification-area icon on Windows (TTrayIcon over Shell_NotifyIconW): the Win32 shell of
/// TrayIconCore, which holds the component's rules. This class owns the picture, the menus, the
/// events and its own callback window, TCallbackWindow, a hidden top-level window that receives
/// the icon's callback message (kTrayCallbackMessage) and the shell's "TaskbarCreated" broadcast,
/// after which the icon is added again. A right press opens RBPopupMenu after bringing the owner
/// to the front, a left double click raises OnDblClick, a left release with OnClick assigned waits
/// the double-click time plus 50 ms (a timer of the callback window) before OnClick.
///
/// A program started before the taskbar finds none: its add is then held, WaitingForArea() is
/// true, and the icon goes into the taskbar once it announces itself, raising OnPlaced.
///
/// Failures of the calls made by the program raise ENotifyIconError with the component's texts; a
/// failure in what the window procedure runs (an add for a new taskbar, an event) goes to
/// OnFailure instead. Everything runs on the thread that owns `owner`, which must keep
/// dispatching messages.
class Win32TrayIcon : private TrayIconShell {
public:
    /// Creates the callback window, owned by `owner`; adds nothing yet. `shell` must outlive it.
    Win32TrayIcon(HWND owner, Win32NotifyIconShell& shell);
    /// Removes the icon when the shell holds it, and the callback window.
    ~Win32TrayIcon() override;
    Win32TrayIcon(const Win32TrayIcon&) = delete;
    Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

    /// Puts the icon into the notification area, or hides it (hidden by state from shell version
    /// 5 on, deleted before). An icon without a picture stays invisible.
    void SetVisible(bool visible) { core_.SetVisible(visible); }
    bool Visible() const { return core_.Visible(); }
    /// The shell holds the icon (added and not deleted since), or holds it back for a taskbar to come.
    bool InTray() const { return core_.InTray(); }
    /// The icon waits for a taskbar: none ran at its add.
    bool WaitingForArea() const { return core_.InTray() && waitingForArea_; }
    /// The icon is in a taskbar's notification area.
    bool InArea() const { return core_.InTray() && !waitingForArea_; }

    /// The picture (not owned: the caller keeps it alive while it is set); shown at once while the
    /// icon is in the area.
    void SetIcon(HICON icon);
    HICON Icon() const { return icon_; }
    /// The tooltip (UTF-8), cut to kTipMaxBytes; shown at once while the icon is in the area.
    void SetTipHelp(const std::string& text) { core_.SetTipHelp(text); }
    const std::string& TipHelp() const { return core_.TipHelp(); }

    /// Replaces any balloon of this icon by a new one (making the icon visible first).
    void ShowBalloon(TBalloonInfoIconFlag kind, const std::string& title, const std::string& text,
                     TBalloonTimeout seconds) {
        core_.ShowBalloon(kind, title, text, seconds);
    }
    /// Removes the balloon; nothing while the icon is not visible.
    void HideBalloon() { core_.HideBalloon(); }

    /// While false every notification for this icon is ignored; false also drops a waiting click.
    void SetEnabled(bool value) { core_.SetEnabled(value); }
    bool Enabled() const { return core_.Enabled(); }
    /// Whether a button press opens LBPopupMenu or RBPopupMenu.
    void SetAutoPopup(bool value) { core_.SetAutoPopup(value); }
    bool AutoPopup() const { return core_.AutoPopup(); }

    /// The icon's identifier (the record's uID).
    UINT IconID() const { return static_cast<UINT>(core_.IconID()); }
    HWND CallbackWindow() const { return window_; }

    // Menus read by the callback window.
    HMENU RBPopupMenu = nullptr;
    HMENU LBPopupMenu = nullptr;

    // Events (run when assigned).
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void(TrayButton button, int X, int Y)> OnMouseDown;
    std::function<void(TrayButton button, int X, int Y)> OnMouseUp;
    std::function<void(int X, int Y)> OnMouseMove;
    std::function<void()> OnBalloonShow;
    std::function<void()> OnBalloonHide;
    std::function<void()> OnBalloonTimeout;
    std::function<void()> OnBalloonClick;
    /// The icon, held while no taskbar ran, has gone into one that appeared.
    std::function<void()> OnPlaced;
    /// A failure in what the window procedure ran, caught there, with its message (UTF-8); the
    /// icon may be out of the notification area.
    std::function<void(const std::string& message)> OnFailure;

    /// Opens `menu` at the screen position (X, Y) and returns when it has closed; by default
    /// TrackPopupMenuEx with the owner receiving the chosen command. A test records it instead.
    std::function<void(HMENU menu, int X, int Y)> popupMenu;

    /// Handles one callback message (wParam: the icon's identifier, lParam: the notification).
    void HandleCallback(WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void openMenu(HMENU menu, int X, int Y);
    void singleClickDone();
    void taskbarCreated();

    // TrayIconShell: the requests of the core as NOTIFYICONDATAW.
    bool notifyIcon(NotifyIconMessage message, const NotifyIconRecord& record) override;
    std::uint16_t shellVersion() const override { return shell_.shellVersion(); }
    bool timeoutRetry() const override { return true; }
    ShellError lastError() const override { return lastError_; }
    bool hasPicture() const override { return icon_ != nullptr; }
    void pause(std::chrono::milliseconds duration) override;

    HWND owner_;
    Win32NotifyIconShell& shell_;
    HWND window_ = nullptr;
    UINT taskbarCreatedMessage_ = 0;
    HICON icon_ = nullptr;
    ShellError lastError_ = ShellError::None;
    bool waitingForArea_ = false; ///< the add found no taskbar and waits for one
    TrayIconCore core_;
};

} // namespace vexa
