#pragma once

#include "CallbackGuard.h"
#include "NotifyIconData.h"
#include "NotifyIconError.h"
#include "TrayIconCore.h"
#include "TrayImageList.h"
#include "TrayServices.h"
#include "TrayTypes.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

namespace vexa {

class TCallbackWindow;
class TrayAnimation;

/// One icon in the notification area, kept in step with its picture, tooltip and visibility, with
/// balloon messages and mouse and balloon events (raised by the shared TCallbackWindow). The Qt shell
/// of TrayIconCore, which holds the component's rules: this class owns the picture, the menus, the
/// animation and the events, and puts the picture and the callback window into each request.
///
/// A form owns it. Setters act at once: setting Visible to true puts the icon into the area or
/// raises ENotifyIconError; a new Icon or TipHelp is shown at once while the icon is in the area.
/// Everything runs on the main thread. Events are plain callables; an unassigned event is skipped.
///
/// Typical use by a main window: `auto* tray = new TTrayIcon(this);` then SetIcon, SetTipHelp,
/// SetRBPopupMenu (opened on a right press after the window is brought forward), SetOnDblClick
/// (a double click, or the panel's activation of the icon) and SetVisible(true). InArea() tells
/// whether the icon really is in the notification area, for a window that must stay reachable
/// without one; WaitingForArea() and OnPlaced follow an icon that found no area at its add and is
/// placed when a panel appears. Property values from a stored layout go between ReadState() and Loaded().
class TTrayIcon : public QObject, private TrayIconShell {
    Q_OBJECT
public:
    /// Creates a component owned by `owner` (normally the form that hosts the icon) on the Linux
    /// desktop services. Adds nothing to the notification area. Raises ENotifyIconError
    /// (kCannotRegister) when TrayIconRegistry::kMaxIcons components live already.
    explicit TTrayIcon(QObject* owner);
    /// As above, on the given services (another back end, or fakes in tests).
    TTrayIcon(QObject* owner, TrayServices services);
    /// Stops an animation, removes the icon from the area if the shell holds it (never raises),
    /// leaves TrayIconList; a single-click wait still running for it is dropped.
    ~TTrayIcon() override;
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    // Properties, in the order a stored layout applies them.

    TrayImageList* AnimateIcons() const { return FAnimateIcons; }
    /// Ignored while an animation runs. The list is forgotten when it is destroyed.
    void SetAnimateIcons(TrayImageList* images);
    int AnimateRate() const { return FAnimateRate; }
    /// Milliseconds between animation frames; a value below kMinAnimateRateMs is stored as that.
    void SetAnimateRate(int rateMs);
    bool AutoPopup() const { return core_.AutoPopup(); }
    /// Whether a button press opens LBPopupMenu or RBPopupMenu.
    void SetAutoPopup(bool value) { core_.SetAutoPopup(value); }
    bool Enabled() const { return core_.Enabled(); }
    /// While false every notification for this icon is ignored; false also drops a waiting click.
    void SetEnabled(bool value) { core_.SetEnabled(value); }
    /// The owned picture; null while empty.
    const QIcon& Icon() const { return FIcon; }
    /// Copies `icon` into the owned picture (the same picture again does nothing); a null icon
    /// empties it. The change is shown at once while the icon is in the area.
    void SetIcon(const QIcon& icon);
    QMenu* LBPopupMenu() const { return FLBPopupMenu; }
    /// The menu a left press opens when AutoPopup is true; forgotten when the menu is destroyed.
    void SetLBPopupMenu(QMenu* menu) {
        FLBPopupMenu = menu;
        ExportMenu();
    }
    QMenu* RBPopupMenu() const { return FRBPopupMenu; }
    /// The menu a right press opens when AutoPopup is true; forgotten when the menu is destroyed.
    /// While the icon is in the area, the shell also gets it (RBPopupMenu, else LBPopupMenu) for
    /// panels that show an item's menu themselves.
    void SetRBPopupMenu(QMenu* menu) {
        FRBPopupMenu = menu;
        ExportMenu();
    }
    QString TipHelp() const { return QString::fromStdString(core_.TipHelp()); }
    /// Keeps the first kTipMaxBytes UTF-8 bytes; a changed text is shown at once.
    void SetTipHelp(const QString& text);
    bool Visible() const { return core_.Visible(); }
    /// True adds the icon (or shows it again) and raises ENotifyIconError when the shell refuses;
    /// the value stays written even then. Stays false when no picture is found.
    void SetVisible(bool value);
    QString BalloonTitle() const { return QString::fromStdString(core_.BalloonTitle()); }
    /// Title of the next balloon, at most kInfoTitleMaxBytes bytes; makes no request.
    void SetBalloonTitle(const QString& title);
    QString BalloonText() const { return QString::fromStdString(core_.BalloonText()); }
    /// Text of the next balloon, at most kInfoMaxBytes bytes; makes no request.
    void SetBalloonText(const QString& text);
    TBalloonInfoIconFlag BalloonIcon() const { return core_.BalloonIcon(); }
    void SetBalloonIcon(TBalloonInfoIconFlag kind) { core_.SetBalloonIcon(kind); }
    TBalloonTimeout BalloonTimeout() const { return core_.BalloonTimeout(); }
    /// Seconds, stored as given.
    void SetBalloonTimeout(TBalloonTimeout seconds) { core_.SetBalloonTimeout(seconds); }
    bool FormActiveByMouseup() const { return FFormActiveByMouseup; }
    /// Whether a button release brings the application's active window to the foreground.
    void SetFormActiveByMouseup(bool value) { FFormActiveByMouseup = value; }

    // Events.

    const TNotifyEvent& OnClick() const { return FOnClick; }
    /// A single left click, raised after the double-click time plus 50 ms unless a double click came.
    void SetOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }
    const TNotifyEvent& OnDblClick() const { return FOnDblClick; }
    void SetOnDblClick(TNotifyEvent handler) { FOnDblClick = std::move(handler); }
    const TMouseEvent& OnMouseDown() const { return FOnMouseDown; }
    void SetOnMouseDown(TMouseEvent handler) { FOnMouseDown = std::move(handler); }
    const TMouseMoveEvent& OnMouseMove() const { return FOnMouseMove; }
    void SetOnMouseMove(TMouseMoveEvent handler) { FOnMouseMove = std::move(handler); }
    const TMouseEvent& OnMouseUp() const { return FOnMouseUp; }
    /// While assigned, every left release goes here and OnClick is never raised.
    void SetOnMouseUp(TMouseEvent handler) { FOnMouseUp = std::move(handler); }
    const TNotifyEvent& OnBalloonShow() const { return FOnBalloonShow; }
    void SetOnBalloonShow(TNotifyEvent handler) { FOnBalloonShow = std::move(handler); }
    const TNotifyEvent& OnBalloonHide() const { return FOnBalloonHide; }
    void SetOnBalloonHide(TNotifyEvent handler) { FOnBalloonHide = std::move(handler); }
    const TNotifyEvent& OnBalloonTimeout() const { return FOnBalloonTimeout; }
    void SetOnBalloonTimeout(TNotifyEvent handler) { FOnBalloonTimeout = std::move(handler); }
    const TNotifyEvent& OnBalloonClick() const { return FOnBalloonClick; }
    void SetOnBalloonClick(TNotifyEvent handler) { FOnBalloonClick = std::move(handler); }
    const TNotifyEvent& OnPlaced() const { return FOnPlaced; }
    /// The icon, held by the shell while no notification area was there, has been placed in one
    /// that appeared. Raised whether or not the component is Enabled.
    void SetOnPlaced(TNotifyEvent handler) { FOnPlaced = std::move(handler); }
    const TFailureEvent& OnFailure() const { return FOnFailure; }
    /// A failure in work the event loop started (a notification's handling, a single click, an
    /// animation frame), caught there with its message: no caller could take it. The icon may be
    /// out of the notification area.
    void SetOnFailure(TFailureEvent handler) { FOnFailure = std::move(handler); }

    // Operations.

    /// Stores the four values as BalloonIcon, BalloonTitle, BalloonText and BalloonTimeout, removes
    /// the balloon shown now and shows the new one, making the icon visible first when it is not.
    /// Raises ENotifyIconError when the shell refuses.
    void ShowBalloon(TBalloonInfoIconFlag kind, const QString& title, const QString& text,
                     TBalloonTimeout seconds);
    /// Removes the balloon shown now; does nothing while the icon is not visible.
    void HideBalloon();

    /// Begins applying a stored layout: the first call of a load empties TipHelp, and until Loaded()
    /// a Visible write only stores its value.
    void ReadState();
    /// Ends the load: adds the icon when the stored Visible is true (may raise ENotifyIconError).
    void Loaded();

    /// Starts stepping through AnimateIcons at AnimateRate; while it runs the frame is the picture
    /// sent, and Icon changes reach the area only when `passIconChanges`. Nothing without pictures.
    void StartAnimation(bool passIconChanges = false);
    /// Stops the animation and shows Icon again.
    void StopAnimation();
    bool Animating() const { return core_.Animating(); }

    /// The identifier the icon is known by to the shell and in TrayIconList.
    std::int32_t IconID() const { return FIconID; }
    /// True while the shell holds the icon (shown, or hidden by state).
    bool InTray() const { return core_.InTray(); }
    /// True while the shell holds the icon but no notification area shows it yet: it is placed,
    /// and OnPlaced raised, when an area appears.
    bool WaitingForArea() const;
    /// True while the icon is in a notification area: held by the shell and not waiting for one.
    bool InArea() const { return InTray() && !WaitingForArea(); }

    /// The smallest AnimateRate.
    static constexpr int kMinAnimateRateMs = 10;
    static constexpr int kDefaultAnimateRateMs = 500;

private:
    friend class TCallbackWindow;

    QIcon FindIconHandle() const;
    void ExportMenu();
    TCallbackWindow* EnsureCallbackWindow();
    /// Runs `work` from the event loop: a failure goes to OnFailure instead of the loop.
    template <typename Work>
    void Guarded(Work&& work) noexcept;

    // TrayIconShell: the requests of the core with this component's picture and window.
    bool notifyIcon(NotifyIconMessage message, const NotifyIconRecord& record) override;
    std::uint16_t shellVersion() const override;
    bool timeoutRetry() const override;
    ShellError lastError() const override;
    bool hasPicture() const override { return !FindIconHandle().isNull(); }
    void pause(std::chrono::milliseconds duration) override;
    void iconAdded() override { ExportMenu(); }

    TrayServices services_;
    TCallbackWindow* window_ = nullptr; ///< the window named by the latest add
    TrayIconCore core_;

    QPointer<TrayImageList> FAnimateIcons;
    int FAnimateRate = kDefaultAnimateRateMs;
    QIcon FIcon;
    QPointer<QMenu> FLBPopupMenu;
    QPointer<QMenu> FRBPopupMenu;
    TNotifyEvent FOnClick;
    TNotifyEvent FOnDblClick;
    TMouseMoveEvent FOnMouseMove;
    TMouseEvent FOnMouseDown;
    TMouseEvent FOnMouseUp;
    std::unique_ptr<TrayAnimation> FAnimateThread;
    std::int32_t FIconID = 0;
    TNotifyEvent FOnBalloonHide;
    TNotifyEvent FOnBalloonTimeout;
    TNotifyEvent FOnBalloonClick;
    TNotifyEvent FOnBalloonShow;
    TNotifyEvent FOnPlaced;
    TFailureEvent FOnFailure;
    bool FFormActiveByMouseup = false;
};

template <typename Work>
void TTrayIcon::Guarded(Work&& work) noexcept {
    // A failure without a message reads as a refused registration.
    guardedCallback(work, [this](const std::string& message) {
        if (FOnFailure) {
            FOnFailure(this, message.empty() ? notify_icon_messages::kCannotRegister : message);
        }
    });
}

/// The one callback window shared by every TTrayIcon of the process; null until the first component
/// creates it, and again once its owner has destroyed it.
TCallbackWindow* CallbackWindow();

} // namespace vexa
