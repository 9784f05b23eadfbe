#pragma once

#include "NotifyIconRecord.h"
#include "TrayIconShell.h"
#include "TrayRules.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

/// The shell requests of UpdateNotifyIcon.
enum class TNotifyIconOperation {
    nioAdd,
    nioModify,
    nioDelete,
    nioShowBalloon,
    nioHideBalloon,
    nioShowIcon,
    nioHideIcon
};

/// Which handlers and menus a back end has for a notification, as TrayIconCore::Notified asks.
struct TrayListeners {
    bool leftMenu = false;  ///< LBPopupMenu is set
    bool rightMenu = false; ///< RBPopupMenu is set
    bool onMouseUp = false; ///< OnMouseUp is assigned: it takes every release
    bool onClick = false;   ///< OnClick is assigned
};

/// What a back end does with one notification of the shell.
struct TrayReaction {
    enum class Kind {
        None,           ///< nothing (a disabled icon, an unknown code, a right or middle double click)
        Placed,         ///< raise OnPlaced (even while the icon is disabled)
        MouseMove,      ///< raise OnMouseMove
        OpenMenu,       ///< bring the form forward and open the menu of `button`
        MouseDown,      ///< raise OnMouseDown for `button`
        MouseUp,        ///< raise OnMouseUp for `button`
        StartClickWait, ///< start the single-click wait; SingleClickDone() when it ends
        DoubleClick,    ///< raise OnDblClick
        BalloonShow,    ///< raise OnBalloonShow
        BalloonHide,    ///< raise OnBalloonHide
        BalloonTimeout, ///< raise OnBalloonTimeout
        BalloonClick,   ///< raise OnBalloonClick
    };
    Kind kind = Kind::None;
    TrayButton button = TrayButton::None;
    /// A button was released: a back end that brings its active form forward on a release
    /// (FormActiveByMouseup) does so before the reaction.
    bool release = false;

    bool operator==(const TrayReaction&) const = default;
};

/// The notification-area icon's state machine, shared by every back end: its visibility and place
/// with the shell, its tooltip and balloon texts, every shell request with its record, the add with
/// its timed-out retry, the loading of a stored layout, and what each notification of the shell
/// leads to. A back end (TTrayIcon over Qt, Win32TrayIcon over Shell_NotifyIconW) owns the picture,
/// the callback window and the events, and implements TrayIconShell for this core.
///
/// Requests that fail raise ENotifyIconError with the component's texts; the value written before
/// the request stays. Everything runs on the thread of the back end.
class TrayIconCore {
public:
    /// The component with identifier `id` on `shell`, which must outlive it. Makes no request.
    TrayIconCore(TrayIconShell& shell, std::int32_t id);
    TrayIconCore(const TrayIconCore&) = delete;
    TrayIconCore& operator=(const TrayIconCore&) = delete;

    // Visibility.

    bool Visible() const { return visible_; }
    /// True adds the icon (or shows it again when hidden by state) and raises ENotifyIconError when
    /// the shell refuses, the value staying written; stays false without a picture. False hides the
    /// icon by state from shell version 5 on, deletes it before. During a load it only stores.
    void SetVisible(bool value);
    /// True while the shell holds the icon (added and not deleted since; it may be hidden by state).
    bool InTray() const { return inTray_; }
    /// The component goes: deletes the icon when the shell holds it (never raises).
    void Release();
    /// The shell has lost every icon (a taskbar made anew): adds this one again while it is
    /// Visible. Raises ENotifyIconError when the add fails; the icon is then out of the area.
    void TaskbarCreated();

    // Picture and tooltip.

    const std::string& TipHelp() const { return tip_; }
    /// Keeps the first kTipMaxBytes UTF-8 bytes; a changed text is sent at once while in the area.
    /// An empty tooltip goes without the tip flag, on every request.
    void SetTipHelp(std::string_view text);
    /// The picture changed (or the tooltip): sent at once while in the area, unless an animation
    /// runs that holds icon changes back.
    void IconChanged();
    /// An animation starts (`passIconChanges`: Icon changes still reach the area) or stops.
    void SetAnimating(bool animating, bool passIconChanges = false);
    bool Animating() const { return animating_; }
    /// Sends the current frame of a running animation while in the area.
    void SendFrame();

    // Balloons.

    const std::string& BalloonTitle() const { return balloonTitle_; }
    /// Title of the next balloon, at most kInfoTitleMaxBytes bytes; makes no request.
    void SetBalloonTitle(std::string_view title);
    const std::string& BalloonText() const { return balloonText_; }
    /// Text of the next balloon, at most kInfoMaxBytes bytes; makes no request.
    void SetBalloonText(std::string_view text);
    TBalloonInfoIconFlag BalloonIcon() const { return balloonIcon_; }
    void SetBalloonIcon(TBalloonInfoIconFlag kind) { balloonIcon_ = kind; }
    TBalloonTimeout BalloonTimeout() const { return balloonTimeout_; }
    /// Seconds, stored as given.
    void SetBalloonTimeout(TBalloonTimeout seconds) { balloonTimeout_ = seconds; }
    /// Stores the four values, removes the balloon shown now and shows the new one, making the icon
    /// visible first when it is not.
    void ShowBalloon(TBalloonInfoIconFlag kind, std::string_view title, std::string_view text,
                     TBalloonTimeout seconds);
    /// Removes the balloon shown now; nothing while the icon is not visible.
    void HideBalloon();

    // A stored layout.

    /// Begins applying a stored layout: the first call of a load empties TipHelp, and until Loaded()
    /// a Visible write only stores its value.
    void ReadState();
    /// Ends the load: adds the icon when the stored Visible is true (may raise ENotifyIconError).
    void Loaded();

    // Notifications.

    bool Enabled() const { return enabled_; }
    /// While false every notification but Placed is ignored; false also drops a waiting click.
    void SetEnabled(bool value);
    bool AutoPopup() const { return autoPopup_; }
    /// Whether a button press opens LBPopupMenu or RBPopupMenu.
    void SetAutoPopup(bool value) { autoPopup_ = value; }
    /// What the shell's `notification` for this icon leads to, for a back end with `listeners`.
    TrayReaction Notified(std::uint32_t notification, const TrayListeners& listeners);
    /// The single-click wait has ended: true when OnClick is to be raised now (it is assigned,
    /// `hasOnClick`, and no double click came meanwhile).
    bool SingleClickDone(bool hasOnClick);

    std::int32_t IconID() const { return record_.id; }

private:
    bool balloonShell() const;
    void update(TNotifyIconOperation operation);
    void add();
    void request(NotifyIconMessage message, const char* failureText);

    TrayIconShell& shell_;
    NotifyIconRecord record_;
    bool visible_ = false;
    bool inTray_ = false;
    bool loading_ = false;
    bool tipHelpCleared_ = false;
    bool animating_ = false;
    bool passIconChanges_ = false;
    bool enabled_ = true;
    bool autoPopup_ = true;
    bool clickPending_ = false;
    std::string tip_ = "TipHelp";
    std::string balloonTitle_;
    std::string balloonText_;
    TBalloonInfoIconFlag balloonIcon_ = TBalloonInfoIconFlag::biifNone;
    TBalloonTimeout balloonTimeout_ = kDefaultBalloonTimeout;
};

} // namespace vexa
