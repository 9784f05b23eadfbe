/*
 * Turns visibility, picture, tooltip and balloon changes into shell requests, and notification
 * codes into reactions for the back end. Requests go through update(), which fills the one shared
 * record for the operation and then sends it. visible_ says whether the icon is meant to show and
 * inTray_ whether the shell holds it; together they choose between adding, showing, hiding and
 * deleting. clickPending_ links Notified() with SingleClickDone(), which the back end calls when
 * the click wait ends.
 */
#include "TrayIconCore.h"

#include "NotifyIconError.h"

namespace vexa {

TrayIconCore::TrayIconCore(TrayIconShell& shell, std::int32_t id) : shell_(shell) {
    record_.id = id;
    // The size tells the shell which record layout to read: version 6 gets 488 bytes, version 4
    // gets 88.
    record_.size =
        balloonShell() ? notify_icon_layout::kSizeFromVersion5 : notify_icon_layout::kSizeBeforeVersion5;
    record_.callbackMessage = kTrayCallbackMessage;
}

bool TrayIconCore::balloonShell() const {
    return shell_.shellVersion() >= notify_icon_layout::kFirstBalloonVersion;
}

void TrayIconCore::SetVisible(bool value) {
    if (value == visible_) {
        return;
    }
    // Written before the shell is asked: a refused request leaves the new value in place.
    visible_ = value && shell_.hasPicture();
    if (loading_) {
        return;
    }
    using enum TNotifyIconOperation;
    if (visible_) {
        // An icon hidden by state is still held, so it is shown again, not added. Writing true,
        // false, true sends add, hide, show on version 6, but add, delete, add on version 4, where
        // the delete clears inTray_.
        update(inTray_ && balloonShell() ? nioShowIcon : nioAdd);
    } else if (inTray_) {
        update(balloonShell() ? nioHideIcon : nioDelete);
    }
}

void TrayIconCore::Release() {
    animating_ = false;
    if (inTray_) {
        update(TNotifyIconOperation::nioDelete);
    }
}

void TrayIconCore::TaskbarCreated() {
    // The new taskbar holds no icon: this one goes in again while it is meant to show.
    inTray_ = false;
    // add() sends nothing while visible_ is false, so a hidden icon stays out; with inTray_ now
    // false, the next SetVisible(true) adds it afresh.
    update(TNotifyIconOperation::nioAdd);
}

void TrayIconCore::SetTipHelp(std::string_view text) {
    const std::string_view kept = utf8Prefix(text, notify_icon_layout::kTipMaxBytes);
    if (kept != tip_) {
        tip_ = kept;
        IconChanged();
    }
}

void TrayIconCore::IconChanged() {
    // A tooltip held back by an animation goes out with the next SendFrame(), whose modify carries
    // the current tip_.
    if (inTray_ && (!animating_ || passIconChanges_)) {
        update(TNotifyIconOperation::nioModify);
    }
}

void TrayIconCore::SetAnimating(bool animating, bool passIconChanges) {
    animating_ = animating;
    passIconChanges_ = animating && passIconChanges;
}

void TrayIconCore::SendFrame() {
    if (inTray_) {
        update(TNotifyIconOperation::nioModify);
    }
}

void TrayIconCore::SetBalloonTitle(std::string_view title) {
    balloonTitle_ = utf8Prefix(title, notify_icon_layout::kInfoTitleMaxBytes);
}

void TrayIconCore::SetBalloonText(std::string_view text) {
    balloonText_ = utf8Prefix(text, notify_icon_layout::kInfoMaxBytes);
}

void TrayIconCore::ShowBalloon(TBalloonInfoIconFlag kind, std::string_view title, std::string_view text,
                               TBalloonTimeout seconds) {
    SetBalloonIcon(kind);
    SetBalloonTitle(title);
    SetBalloonText(text);
    SetBalloonTimeout(seconds);
    // While the icon is not visible the hide sends nothing, and the show makes the icon visible
    // itself. A hide that fails raises, and the show is not tried.
    update(TNotifyIconOperation::nioHideBalloon);
    update(TNotifyIconOperation::nioShowBalloon);
}

void TrayIconCore::HideBalloon() { update(TNotifyIconOperation::nioHideBalloon); }

void TrayIconCore::ReadState() {
    // A layout may be applied in several passes; only the first of a load empties the tooltip, so
    // a layout that stores no tooltip leaves it empty while one created in code keeps "TipHelp".
    if (!tipHelpCleared_) {
        tipHelpCleared_ = true;
        SetTipHelp({});
    }
    loading_ = true;
}

void TrayIconCore::Loaded() {
    // Both flags go down before the request, so an add that raises does not leave the component in
    // its loading state.
    tipHelpCleared_ = false;
    loading_ = false;
    update(TNotifyIconOperation::nioAdd);
}

void TrayIconCore::SetEnabled(bool value) {
    enabled_ = value;
    if (!value) {
        // Without this, a wait already running could still yield a click if the icon were enabled
        // again before it ended.
        clickPending_ = false;
    }
}

TrayReaction TrayIconCore::Notified(std::uint32_t notification, const TrayListeners& listeners) {
    using Kind = TrayReaction::Kind;
    const TrayNotificationMeaning meaning = decodeTrayNotification(notification);
    if (meaning.event == TrayEvent::Placed) {
        // Not a user's action: heard even while the icon ignores the mouse.
        return {Kind::Placed};
    }
    if (!enabled_) {
        return {};
    }
    const TrayButton button = meaning.button;
    switch (meaning.event) {
    case TrayEvent::MouseMove:
        return {Kind::MouseMove};
    case TrayEvent::MouseDown: {
        const bool hasMenu = button == TrayButton::Left    ? listeners.leftMenu
                             : button == TrayButton::Right ? listeners.rightMenu
                                                           : false;
        return {pressOpensMenu(button, hasMenu, autoPopup_) ? Kind::OpenMenu : Kind::MouseDown, button};
    }
    case TrayEvent::MouseUp:
        if (listeners.onMouseUp) {
            return {Kind::MouseUp, button, true};
        }
        // The button test comes first so that right and middle releases leave clickPending_ alone.
        // A double click arrives as release (flag set, wait starts), double click (flag set),
        // release (flag cleared, no wait), so SingleClickDone() then finds no click.
        if (button == TrayButton::Left &&
            singleClickStep(listeners.onClick, clickPending_) == ClickStep::Wait) {
            return {Kind::StartClickWait, button, true};
        }
        return {Kind::None, button, true};
    case TrayEvent::DoubleClick:
        // The release that follows ends the double click instead of starting a single click.
        clickPending_ = true;
        return {Kind::DoubleClick, button};
    case TrayEvent::BalloonShow:
        return {Kind::BalloonShow};
    case TrayEvent::BalloonHide:
        return {Kind::BalloonHide};
    case TrayEvent::BalloonTimeout:
        return {Kind::BalloonTimeout};
    case TrayEvent::BalloonClick:
        return {Kind::BalloonClick};
    case TrayEvent::Placed: // answered above
    case TrayEvent::None:
        break;
    }
    return {};
}

bool TrayIconCore::SingleClickDone(bool hasOnClick) {
    // The handler and the enabled state are judged when the wait ends, not when the button was
    // released.
    const bool click = hasOnClick && clickPending_ && enabled_;
    clickPending_ = false;
    return click;
}

void TrayIconCore::update(TNotifyIconOperation operation) {
    using enum TNotifyIconOperation;
    namespace flags = notify_icon_flags;
    namespace messages = notify_icon_messages;

    // The fields of the record; the back end adds the picture and the window.
    const bool balloons = balloonShell();
    // The flags name the fields that count in this request; the others may still hold values from
    // an earlier operation.
    if (balloons && (operation == nioShowBalloon || operation == nioHideBalloon)) {
        const bool show = operation == nioShowBalloon;
        record_.flags = flags::kMessage | flags::kInfo;
        record_.timeoutMs = std::uint32_t{balloonTimeout_} * 1000;
        record_.infoTitle = show ? balloonTitle_ : std::string();
        // An empty info text tells Shell_NotifyIcon to remove the balloon, so hiding sends one,
        // while a balloon without text sends a single space in order to appear.
        record_.info = !show ? std::string() : balloonText_.empty() ? std::string(" ") : balloonText_;
        if (show) {
            record_.infoFlags = static_cast<std::uint32_t>(balloonIcon_);
        }
    } else if (balloons && (operation == nioShowIcon || operation == nioHideIcon)) {
        record_.flags = flags::kState;
        record_.state = operation == nioHideIcon ? notify_icon_state::kHidden : 0;
        record_.stateMask = notify_icon_state::kHidden | notify_icon_state::kSharedIcon;
    } else {
        record_.flags = flags::kMessage | flags::kIcon | (tip_.empty() ? 0 : flags::kTip);
        record_.tip = tip_;
    }

    // The request.
    switch (operation) {
    case nioAdd:
        add();
        return;
    case nioModify:
        request(NotifyIconMessage::Modify, messages::kCannotRegister);
        return;
    case nioDelete:
        // Whether the shell still held the icon or not, it does not hold it now.
        shell_.notifyIcon(NotifyIconMessage::Delete, record_);
        inTray_ = false;
        return;
    case nioShowBalloon:
        // SetVisible(true) fills the record for its own request, so a second update() has to write
        // the balloon fields again. That call finds visible_ true and goes straight to the
        // request; without a picture visible_ stays false and no balloon is sent.
        if (!visible_) {
            SetVisible(true);
            if (visible_) {
                update(nioShowBalloon);
            }
            return;
        }
        request(NotifyIconMessage::Modify, messages::kCannotSwitchBalloon);
        return;
    case nioHideBalloon:
        if (visible_) {
            request(NotifyIconMessage::Modify, messages::kCannotSwitchBalloon);
        }
        return;
    case nioShowIcon:
    case nioHideIcon:
        request(NotifyIconMessage::Modify, messages::kCannotSwitchIcon);
        return;
    }
}

void TrayIconCore::request(NotifyIconMessage message, const char* failureText) {
    if (!shell_.notifyIcon(message, record_)) {
        throw ENotifyIconError(failureText);
    }
}

void TrayIconCore::add() {
    // Loaded() and TaskbarCreated() rely on this check, since they ask for an add whatever the
    // visibility.
    if (!visible_) {
        return;
    }
    // The probe is a modify with the same record: the shell refuses to modify an icon it does not
    // hold, so success shows that the timed-out add went through.
    const bool added = addWithTimeoutRetry({
        .add = [this] { return shell_.notifyIcon(NotifyIconMessage::Add, record_); },
        .timedOut = [this] { return shell_.timeoutRetry() && shell_.lastError() == ShellError::Timeout; },
        .addedAfterAll = [this] { return shell_.notifyIcon(NotifyIconMessage::Modify, record_); },
        .pause = [this](std::chrono::milliseconds duration) { shell_.pause(duration); },
    });
    if (!added) {
        throw ENotifyIconError(notify_icon_messages::kCannotRegister);
    }
    // Set before iconAdded(), so a back end that asks InTray() from there gets true.
    inTray_ = true;
    shell_.iconAdded();
}

} // namespace vexa
