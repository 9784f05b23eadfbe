#include "CallbackWindow.h"

#include "NotifyIconData.h"
#include "TrayIcon.h"
#include "TrayIconList.h"

#include <QMenu>
#include <QWidget>

namespace vexa {

TCallbackWindow::TCallbackWindow(QObject* owner, std::shared_ptr<TrayDesktop> desktop)
    : QObject(owner), desktop_(std::move(desktop)) {
    setObjectName(QStringLiteral("TrayCallbackWindow"));
}

// Destroying the waits cancels them: a click still waiting never reaches a component afterwards.
TCallbackWindow::~TCallbackWindow() = default;

TTrayIcon* TCallbackWindow::CurrentIcon() const { return FCurrentIcon; }

void TCallbackWindow::CallbackMessage(std::int32_t id, std::uint32_t notification) {
    namespace code = tray_notification;
    TTrayIcon* icon = TrayIconList().find(id);
    if (icon == nullptr) {
        return;
    }
    FCurrentIcon = icon;
    const TrayNotificationMeaning meaning = decodeTrayNotification(notification);
    if (meaning.event == TrayEvent::Placed) {
        // Not a user's action: a window that waits for its icon's place hears of it even while the
        // icon ignores the mouse.
        if (icon->FOnPlaced) {
            icon->FOnPlaced(icon);
        }
        return;
    }
    if (!icon->FEnabled) {
        return;
    }
    const QPoint cursor = desktop_->cursorPos();
    const int x = cursor.x();
    const int y = cursor.y();

    const Qt::MouseButton button = meaning.button == TrayButton::Left     ? Qt::LeftButton
                                   : meaning.button == TrayButton::Right  ? Qt::RightButton
                                   : meaning.button == TrayButton::Middle ? Qt::MiddleButton
                                                                          : Qt::NoButton;
    switch (meaning.event) {
    case TrayEvent::MouseMove:
        if (icon->FOnMouseMove) {
            icon->FOnMouseMove(icon, Qt::NoButton, x, y);
        }
        break;
    case TrayEvent::MouseDown: {
        QMenu* menu = meaning.button == TrayButton::Left    ? icon->FLBPopupMenu.data()
                      : meaning.button == TrayButton::Right ? icon->FRBPopupMenu.data()
                                                            : nullptr;
        if (pressOpensMenu(meaning.button, menu != nullptr, icon->FAutoPopup)) {
            PopupMenu(icon, menu, cursor);
        } else if (icon->FOnMouseDown) {
            icon->FOnMouseDown(icon, button, button, x, y);
        }
        break;
    }
    case TrayEvent::MouseUp: {
        const QPointer<TTrayIcon> guard(icon);
        ActivateFormOnMouseUp();
        if (!guard) {
            break;
        }
        if (icon->FOnMouseUp) {
            icon->FOnMouseUp(icon, button, button, x, y);
        } else if (meaning.button == TrayButton::Left) {
            SingleClickStep(icon);
        }
        break;
    }
    case TrayEvent::DoubleClick:
        icon->FClickPending = true;
        if (icon->FOnDblClick) {
            icon->FOnDblClick(icon);
        }
        break;
    case TrayEvent::BalloonShow:
        if (icon->FOnBalloonShow) {
            icon->FOnBalloonShow(icon);
        }
        break;
    case TrayEvent::BalloonHide:
        if (icon->FOnBalloonHide) {
            icon->FOnBalloonHide(icon);
        }
        break;
    case TrayEvent::BalloonTimeout:
        if (icon->FOnBalloonTimeout) {
            icon->FOnBalloonTimeout(icon);
        }
        break;
    case TrayEvent::BalloonClick:
        if (icon->FOnBalloonClick) {
            icon->FOnBalloonClick(icon);
        }
        break;
    case TrayEvent::Placed: // raised above
    case TrayEvent::None:
        break; // among them the right and middle double clicks, which have no event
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
    if (auto* form = qobject_cast<QWidget*>(icon->parent()); form != nullptr && form->isWindow()) {
        desktop_->bringToForeground(form);
        // The queued events may destroy the menu.
        desktop_->processPendingMessages();
    }
    if (target) {
        desktop_->popupMenu(target, screenPos);
    }
}

void TCallbackWindow::SingleClickStep(TTrayIcon* icon) {
    if (singleClickStep(static_cast<bool>(icon->FOnClick), icon->FClickPending) != ClickStep::Wait) {
        return;
    }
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
    waits_.erase(found);
    if (!icon) {
        return;
    }
    if (icon->FOnClick && icon->FClickPending) {
        icon->FOnClick(icon);
    }
    if (icon) {
        icon->FClickPending = false;
    }
}

void TCallbackWindow::ForgetIcon(TTrayIcon* icon) {
    std::erase_if(waits_, [icon](const auto& entry) { return entry.second.icon == icon; });
}

} // namespace vexa
