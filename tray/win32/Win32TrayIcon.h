#pragma once

#include "TrayRules.h"
#include "Win32NotifyIconShell.h"

#include <functional>
#include <string>
#include <string_view>

namespace vexa {

/// The longest beginning of `text` that takes at most `maxUnits` UTF-16 code units; a cut never
/// falls between the two halves of a surrogate pair.
std::wstring_view utf16Prefix(std::wstring_view text, std::size_t maxUnits);

/// Limits of the notify-icon record's texts, in UTF-16 units without the terminating NUL.
namespace win32_tray_limits {
inline constexpr std::size_t kTipUnits = 127;              ///< szTip[128], shell version 5 or later
inline constexpr std::size_t kTipUnitsBeforeVersion5 = 63; ///< szTip[64] of the older layout
inline constexpr std::size_t kInfoTitleUnits = 63;         ///< szInfoTitle[64]
inline constexpr std::size_t kInfoUnits = 255;             ///< szInfo[256]
} // namespace win32_tray_limits

/// The notification-area icon on Windows (TTrayIcon over Shell_NotifyIconW): one icon with its
/// picture, tooltip and balloons, kept in step with its properties, and its own callback window,
/// TCallbackWindow, a hidden top-level window that receives the icon's callback message
/// (kTrayCallbackMessage) and the shell's "TaskbarCreated" broadcast, after which the icon is added
/// again. The callback message is turned into events by the shared rules of TrayRules.h: a right
/// press opens RBPopupMenu after bringing the owner to the front, a left double click raises
/// OnDblClick, a left release with OnClick assigned waits the double-click time plus 50 ms (a
/// timer of the callback window) before OnClick.
///
/// Failures raise ENotifyIconError with the component's texts. Everything runs on the thread
/// that owns `owner`, which must keep dispatching messages.
class Win32TrayIcon {
public:
    /// Creates the callback window, owned by `owner`; adds nothing yet. `shell` must outlive it.
    Win32TrayIcon(HWND owner, Win32NotifyIconShell& shell);
    /// Removes the icon when the shell holds it, and the callback window.
    ~Win32TrayIcon();
    Win32TrayIcon(const Win32TrayIcon&) = delete;
    Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

    /// Puts the icon into the notification area, or hides it (hidden by state from shell version
    /// 5 on, deleted before). An icon without a picture stays invisible.
    void SetVisible(bool visible);
    bool Visible() const { return visible_; }
    /// The shell holds the icon (added and not deleted since).
    bool InTray() const { return inTray_; }

    /// The picture (not owned: the caller keeps it alive while it is set); shown at once while the
    /// icon is in the area.
    void SetIcon(HICON icon);
    HICON Icon() const { return icon_; }
    /// The tooltip, cut to the record's limit; shown at once while the icon is in the area.
    void SetTipHelp(const std::string& text);
    const std::wstring& TipHelp() const { return tip_; }

    /// Replaces any balloon of this icon by a new one (making the icon visible first).
    void ShowBalloon(TBalloonInfoIconFlag kind, const std::string& title, const std::string& text,
                     TBalloonTimeout seconds);
    /// Removes the balloon; nothing while the icon is not visible.
    void HideBalloon();

    /// The icon's identifier (the record's uID).
    UINT IconID() const { return id_; }
    HWND CallbackWindow() const { return window_; }

    // Properties read by the callback window.
    HMENU RBPopupMenu = nullptr;
    HMENU LBPopupMenu = nullptr;
    bool AutoPopup = true;
    bool Enabled = true;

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

    /// Opens `menu` at the screen position (X, Y) and returns when it has closed; by default
    /// TrackPopupMenuEx with the owner receiving the chosen command. A test records it instead.
    std::function<void(HMENU menu, int X, int Y)> popupMenu;

    /// Handles one callback message (wParam: the icon's identifier, lParam: the notification).
    void HandleCallback(WPARAM wParam, LPARAM lParam);

private:
    enum class Operation { Add, Modify, Delete, ShowBalloon, HideBalloon, ShowIcon, HideIcon };

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void update(Operation operation);
    void add();
    void openMenu(HMENU menu, int X, int Y);
    void singleClickDone();
    void taskbarCreated();
    std::size_t tipLimit() const;

    HWND owner_;
    Win32NotifyIconShell& shell_;
    HWND window_ = nullptr;
    UINT id_ = 1;
    NOTIFYICONDATAW data_{};
    HICON icon_ = nullptr;
    std::wstring tip_ = L"TipHelp";
    std::wstring balloonTitle_;
    std::wstring balloonText_;
    TBalloonInfoIconFlag balloonIcon_ = TBalloonInfoIconFlag::biifNone;
    TBalloonTimeout balloonTimeout_ = kDefaultBalloonTimeout;
    bool visible_ = false;
    bool inTray_ = false;
    bool clickPending_ = false;
    UINT taskbarCreatedMessage_ = 0;
};

} // namespace vexa
