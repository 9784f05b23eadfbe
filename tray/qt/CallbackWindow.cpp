/*
 * Carries each shell notification to the component it concerns. CallbackMessage looks the
 * component up by identifier, stores it in FCurrentIcon and runs React under the component's
 * guard; React asks core_ for a reaction and carries it out as an event, a popup menu or a
 * single-click wait. A wait is kept in waits_ under its own number and comes back through
 * SingleClickDone, which asks core_ again before FOnClick is raised.
 */
#include "CallbackWindow.h"

#include "NotifyIconData.h"
#include "TrayIcon.h"
#include "TrayIconList.h"

#include <QMenu>
#include <QWidget>
#include <stdexcept>

namespace vexa {

TCallbackWindow::TCallbackWindow(QObject* owner, std::shared_ptr<TrayDesktop> desktop)
    : QObject(owner), desktop_(std::move(desktop)) {
    setObjectName(QStringLiteral("TrayCallbackWindow"));
}

// Destroying the waits cancels them: a click still waiting never reaches a component afterwards.
TCallbackWindow::~TCallbackWindow() = default;

TTrayIcon* TCallbackWindow::CurrentIcon() const { return FCurrentIcon; }

void TCallbackWindow::CallbackMessage(std::int32_t id, std::uint32_t notification) {
    TTrayIcon* icon = TrayIconList().find(id);
    // An unknown identifier leaves FCurrentIcon at the component of the previous notification.
    if (icon == nullptr) {
        return;
    }
    FCurrentIcon = icon;
    // Called from the event loop: whatever fails is the component's to report, never the loop's.
    icon->Guarded([this, icon, notification] { React(icon, notification); });
}

void TCallbackWindow::ReportFailure(std::int32_t id, const std::string& message) {
    if (TTrayIcon* icon = TrayIconList().find(id)) {
        icon->Guarded([&message] { throw std::runtime_error(message); });
    }
}

void TCallbackWindow::React(TTrayIcon* icon, std::uint32_t notification) {
    using Kind = TrayReaction::Kind;
    const TrayListeners listeners{
        .leftMenu = !icon->FLBPopupMenu.isNull(),
        .rightMenu = !icon->FRBPopupMenu.isNull(),
        .onMouseUp = static_cast<bool>(icon->FOnMouseUp),
        .onClick = static_cast<bool>(icon->FOnClick),
    };
    const TrayReaction reaction = icon->core_.Notified(notification, listeners);
    // Placement has nothing to do with the mouse, so it ends here, before the cursor is read or a
    // form activated.
    if (reaction.kind == Kind::Placed) {
        if (icon->FOnPlaced) {
            icon->FOnPlaced(icon);
        }
        return;
    }
    // A release with no event of its own still goes on, because ActivateFormOnMouseUp has to run
    // for it; the switch then does nothing for Kind::None.
    if (reaction.kind == Kind::None && !reaction.release) {
        return;
    }
    const QPoint cursor = desktop_->cursorPos();
    const int x = cursor.x();
    const int y = cursor.y();
    const Qt::MouseButton button = reaction.button == TrayButton::Left     ? Qt::LeftButton
                                   : reaction.button == TrayButton::Right  ? Qt::RightButton
                                   : reaction.button == TrayButton::Middle ? Qt::MiddleButton
                                                                           : Qt::NoButton;
    if (reaction.release) {
        // The icon may be destroyed while the form is brought forward, and the switch below uses
        // the raw pointer, so it is reached only if the icon still exists.
        const QPointer<TTrayIcon> guard(icon);
        ActivateFormOnMouseUp();
        if (!guard) {
            return;
        }
    }
    // Calling an empty std::function throws std::bad_function_call, so an event without a handler
    // is skipped.
    const auto raise = [icon](const TNotifyEvent& event) {
        if (event) {
            event(icon);
        }
    };
    switch (reaction.kind) {
    case Kind::MouseMove:
        if (icon->FOnMouseMove) {
            icon->FOnMouseMove(icon, Qt::NoButton, x, y);
        }
        break;
    case Kind::OpenMenu:
        PopupMenu(icon, reaction.button == TrayButton::Left ? icon->FLBPopupMenu : icon->FRBPopupMenu,
                  cursor);
        break;
    case Kind::MouseDown:
        if (icon->FOnMouseDown) {
            icon->FOnMouseDown(icon, button, button, x, y);
        }
        break;
    case Kind::MouseUp:
        if (icon->FOnMouseUp) {
            icon->FOnMouseUp(icon, button, button, x, y);
        }
        break;
    case Kind::StartClickWait:
        StartClickWait(icon);
        break;
    case Kind::DoubleClick:
        raise(icon->FOnDblClick);
        break;
    case Kind::BalloonShow:
        raise(icon->FOnBalloonShow);
        break;
    case Kind::BalloonHide:
        raise(icon->FOnBalloonHide);
        break;
    case Kind::BalloonTimeout:
        raise(icon->FOnBalloonTimeout);
        break;
    case Kind::BalloonClick:
        raise(icon->FOnBalloonClick);
        break;
    case Kind::Placed: // raised above
    case Kind::None:
        break;
    }
}

void TCallbackWindow::ActivateFormOnMouseUp() {
    QWidget* form = desktop_->activeForm();
    if (form != nullptr && FCurrentIcon && FCurrentIcon->FFormActiveByMouseup) {
        desktop_->bringToForeground(form);
    }
}

void TCallbackWindow::PopupMenu(TTrayIcon* icon, QMenu* menu, QPoint screenPos) {
    const QPointer<QMenu> target(menu);
    // Only a parent that is a top-level widget is brought forward; with another parent, or none,
    // the menu just opens. The icon is not used again after this test.
    if (auto* form = qobject_cast<QWidget*>(icon->parent()); form != nullptr && form->isWindow()) {
        desktop_->bringToForeground(form);
        // The queued events may destroy the menu.
        desktop_->processPendingMessages();
    }
    if (target) {
        desktop_->popupMenu(target, screenPos);
    }
}

void TCallbackWindow::StartClickWait(TTrayIcon* icon) {
    // Numbers start at 1 and only grow, so the end of a dropped wait can't be taken for a newer
    // one: after waits 1 and 2, forgetting 1 leaves 2 alone and the next is 3.
    const std::uint64_t waitId = nextWaitId_++;
    // The entry is in place before the wait can end: a fake desktop may end it at once.
    PendingClick& pending = waits_[waitId];
    pending.icon = icon;
    pending.wait = desktop_->startClickWait(singleClickDelay(desktop_->doubleClickTimeMs()),
                                            [this, waitId] { SingleClickDone(waitId); });
}

void TCallbackWindow::SingleClickDone(std::uint64_t waitId) {
    const auto found = waits_.find(waitId);
    if (found == waits_.end()) {
        return;
    }
    // The wait acts on the component whose release started it, which is FCurrentIcon unless a
    // notification for another icon came in the meantime.
    const QPointer<TTrayIcon> icon = found->second.icon;
    // The icon was copied out first because erasing destroys the entry. FOnClick then runs with
    // this wait no longer counted by PendingClickWaits.
    waits_.erase(found);
    if (!icon) {
        return;
    }
    // The end of a wait comes from the event loop: a failure is the component's to report.
    TTrayIcon* target = icon;
    target->Guarded([target] {
        if (target->core_.SingleClickDone(static_cast<bool>(target->FOnClick))) {
            target->FOnClick(target);
        }
    });
}

void TCallbackWindow::ForgetIcon(TTrayIcon* icon) {
    // The component's destructor can still match its entries here, since a QPointer is cleared
    // only in QObject's own destructor, which runs later.
    std::erase_if(waits_, [icon](const auto& entry) { return entry.second.icon == icon; });
}

} // namespace vexa
