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
    if (!icon->FEnabled) {
        return;
    }
    const QPoint cursor = desktop_->cursorPos();
    const int x = cursor.x();
    const int y = cursor.y();

    switch (notification) {
    case code::kMouseMove:
        if (icon->FOnMouseMove) {
            icon->FOnMouseMove(icon, Qt::NoButton, x, y);
        }
        break;
    case code::kLeftButtonDown:
        if (icon->FLBPopupMenu && icon->FAutoPopup) {
            PopupMenu(icon, icon->FLBPopupMenu, cursor);
        } else if (icon->FOnMouseDown) {
            icon->FOnMouseDown(icon, Qt::LeftButton, Qt::LeftButton, x, y);
        }
        break;
    case code::kLeftButtonUp: {
        const QPointer<TTrayIcon> guard(icon);
        ActivateFormOnMouseUp();
        if (!guard) {
            break;
        }
        if (icon->FOnMouseUp) {
            icon->FOnMouseUp(icon, Qt::LeftButton, Qt::LeftButton, x, y);
        } else {
            SingleClickStep(icon);
        }
        break;
    }
    case code::kLeftButtonDoubleClick:
        icon->FClickPending = true;
        if (icon->FOnDblClick) {
            icon->FOnDblClick(icon);
        }
        break;
    case code::kRightButtonDown:
        if (icon->FRBPopupMenu && icon->FAutoPopup) {
            PopupMenu(icon, icon->FRBPopupMenu, cursor);
        } else if (icon->FOnMouseDown) {
            icon->FOnMouseDown(icon, Qt::RightButton, Qt::RightButton, x, y);
        }
        break;
    case code::kRightButtonUp:
    case code::kMiddleButtonUp: {
        const Qt::MouseButton button =
            notification == code::kRightButtonUp ? Qt::RightButton : Qt::MiddleButton;
        const QPointer<TTrayIcon> guard(icon);
        ActivateFormOnMouseUp();
        if (guard && icon->FOnMouseUp) {
            icon->FOnMouseUp(icon, button, button, x, y);
        }
        break;
    }
    case code::kMiddleButtonDown:
        if (icon->FOnMouseDown) {
            icon->FOnMouseDown(icon, Qt::MiddleButton, Qt::MiddleButton, x, y);
        }
        break;
    case code::kBalloonShow:
        if (icon->FOnBalloonShow) {
            icon->FOnBalloonShow(icon);
        }
        break;
    case code::kBalloonHide:
        if (icon->FOnBalloonHide) {
            icon->FOnBalloonHide(icon);
        }
        break;
    case code::kBalloonTimeout:
        if (icon->FOnBalloonTimeout) {
            icon->FOnBalloonTimeout(icon);
        }
        break;
    case code::kBalloonUserClick:
        if (icon->FOnBalloonClick) {
            icon->FOnBalloonClick(icon);
        }
        break;
    default:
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
    if (!icon->FOnClick) {
        icon->FClickPending = false;
        return;
    }
    if (icon->FClickPending) {
        // This release ends a double click.
        icon->FClickPending = false;
        return;
    }
    icon->FClickPending = true;
    const std::uint64_t waitId = nextWaitId_++;
    const std::chrono::milliseconds delay{desktop_->doubleClickTimeMs() + kSingleClickExtraMs};
    // The entry is in place before the wait can end: a fake desktop may end it at once.
    PendingClick& pending = waits_[waitId];
    pending.icon = icon;
    pending.wait = desktop_->startClickWait(delay, [this, waitId] { SingleClickDone(waitId); });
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
