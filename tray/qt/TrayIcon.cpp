#include "TrayIcon.h"

#include "CallbackWindow.h"
#include "NotifyIconError.h"
#include "TrayAnimation.h"
#include "TrayIconList.h"
#include "Utf8Limit.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>

namespace vexa {

namespace {

QPointer<TCallbackWindow>& sharedCallbackWindow() {
    static QPointer<TCallbackWindow> window;
    return window;
}

} // namespace

TCallbackWindow* CallbackWindow() { return sharedCallbackWindow(); }

TTrayIcon::TTrayIcon(QObject* owner) : TTrayIcon(owner, qtTrayServices()) {}

TTrayIcon::TTrayIcon(QObject* owner, TrayServices services) : QObject(owner), services_(std::move(services)) {
    FShellVersion = services_.shell->shellVersion();
    FTimeoutRetry = services_.shell->timeoutRetry();
    FIconID = TrayIconList().add(this);
    EnsureCallbackWindow();
    FIconData.size =
        HasBalloonShell() ? notify_icon_layout::kSizeFromVersion5 : notify_icon_layout::kSizeBeforeVersion5;
    FIconData.callbackMessage = kTrayCallbackMessage;
    FIconData.id = FIconID;
}

TTrayIcon::~TTrayIcon() {
    if (TCallbackWindow* window = CallbackWindow()) {
        window->ForgetIcon(this);
    }
    FAnimateThread.reset();
    FAnimating = false;
    if (FInTray) {
        UpdateNotifyIcon(TNotifyIconOperation::nioDelete);
    }
    TrayIconList().remove(FIconID);
}

TCallbackWindow* TTrayIcon::EnsureCallbackWindow() {
    // The window lives as long as the owner of the component that created it. Should that owner go
    // while other components live, the next one to need a window makes a new one, so no component
    // ever names a destroyed window.
    QPointer<TCallbackWindow>& window = sharedCallbackWindow();
    if (!window) {
        window = new TCallbackWindow(parent() != nullptr ? parent() : this, services_.desktop);
    }
    return window;
}

bool TTrayIcon::HasBalloonShell() const { return FShellVersion >= notify_icon_layout::kFirstBalloonVersion; }

void TTrayIcon::SetAnimateIcons(TrayImageList* images) {
    if (!FAnimating) {
        FAnimateIcons = images;
    }
}

void TTrayIcon::SetAnimateRate(int rateMs) { FAnimateRate = std::max(rateMs, kMinAnimateRateMs); }

void TTrayIcon::SetEnabled(bool value) {
    FEnabled = value;
    if (!value) {
        FClickPending = false;
    }
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    if (!icon.isNull() && !FIcon.isNull() && icon.cacheKey() == FIcon.cacheKey()) {
        return; // the picture it holds already
    }
    FIcon = icon.isNull() ? QIcon() : icon;
    IconChanged();
}

void TTrayIcon::SetTipHelp(const QString& text) {
    const QString kept = utf8Prefix(text, notify_icon_layout::kTipMaxBytes);
    if (kept != FTipHelp) {
        FTipHelp = kept;
        IconChanged();
    }
}

void TTrayIcon::SetVisible(bool value) {
    if (value == FVisible) {
        return;
    }
    FVisible = value && !FindIconHandle().isNull();
    if (FLoading) {
        return;
    }
    if (FVisible) {
        UpdateNotifyIcon(FInTray && HasBalloonShell() ? TNotifyIconOperation::nioShowIcon
                                                      : TNotifyIconOperation::nioAdd);
    } else if (FInTray) {
        UpdateNotifyIcon(HasBalloonShell() ? TNotifyIconOperation::nioHideIcon
                                           : TNotifyIconOperation::nioDelete);
    }
}

void TTrayIcon::SetBalloonTitle(const QString& title) {
    const QString kept = utf8Prefix(title, notify_icon_layout::kInfoTitleMaxBytes);
    if (kept != FBalloonTitle) {
        FBalloonTitle = kept;
    }
}

void TTrayIcon::SetBalloonText(const QString& text) {
    const QString kept = utf8Prefix(text, notify_icon_layout::kInfoMaxBytes);
    if (kept != FBalloonText) {
        FBalloonText = kept;
    }
}

void TTrayIcon::ShowBalloon(TBalloonInfoIconFlag kind, const QString& title, const QString& text,
                            TBalloonTimeout seconds) {
    SetBalloonIcon(kind);
    SetBalloonTitle(title);
    SetBalloonText(text);
    SetBalloonTimeout(seconds);
    UpdateNotifyIcon(TNotifyIconOperation::nioHideBalloon);
    UpdateNotifyIcon(TNotifyIconOperation::nioShowBalloon);
}

void TTrayIcon::HideBalloon() { UpdateNotifyIcon(TNotifyIconOperation::nioHideBalloon); }

bool TTrayIcon::WaitingForArea() const {
    return FInTray && services_.shell->waitingForArea(FIconData.window, FIconID);
}

void TTrayIcon::ReadState() {
    // A layout may be applied in several passes; only the first of a load empties the tooltip, so
    // a layout that stores no tooltip leaves it empty while one created in code keeps "TipHelp".
    if (!FTipHelpCleared) {
        FTipHelpCleared = true;
        SetTipHelp(QString());
    }
    FLoading = true;
}

void TTrayIcon::Loaded() {
    FTipHelpCleared = false;
    FLoading = false;
    UpdateNotifyIcon(TNotifyIconOperation::nioAdd);
}

void TTrayIcon::StartAnimation(bool passIconChanges) {
    if (FAnimating || !FAnimateIcons || FAnimateIcons->count() == 0) {
        return;
    }
    FPassIconChanges = passIconChanges;
    FAnimateThread = std::make_unique<TrayAnimation>(FAnimateIcons, FAnimateRate, [this] {
        if (!FInTray) {
            return;
        }
        // A frame runs from the event loop, where no caller could take the failure; the next
        // frame tries again.
        try {
            UpdateNotifyIcon(TNotifyIconOperation::nioModify);
        } catch (const ENotifyIconError&) {
        }
    });
    FAnimating = true;
    if (FInTray) {
        UpdateNotifyIcon(TNotifyIconOperation::nioModify);
    }
}

void TTrayIcon::StopAnimation() {
    if (!FAnimating) {
        return;
    }
    FAnimateThread.reset();
    FAnimating = false;
    FPassIconChanges = false;
    if (FInTray) {
        UpdateNotifyIcon(TNotifyIconOperation::nioModify);
    }
}

QIcon TTrayIcon::FindIconHandle() const {
    if (!FIcon.isNull()) {
        return FIcon;
    }
    // QWidget::windowIcon() falls back to the application's icon; only an icon set on the form
    // itself counts as the form's.
    if (const auto* form = qobject_cast<const QWidget*>(parent());
        form != nullptr && form->isWindow() && form->testAttribute(Qt::WA_SetWindowIcon)) {
        const QIcon formIcon = form->windowIcon();
        if (!formIcon.isNull()) {
            return formIcon;
        }
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? QGuiApplication::windowIcon()
               : QIcon();
}

void TTrayIcon::IconChanged() {
    if (FInTray && (!FAnimating || FPassIconChanges)) {
        UpdateNotifyIcon(TNotifyIconOperation::nioModify);
    }
}

void TTrayIcon::UpdateNotifyIcon(TNotifyIconOperation operation) {
    using enum TNotifyIconOperation;
    namespace flags = notify_icon_flags;
    NotifyIconShell& shell = *services_.shell;

    // The picture.
    FIconData.icon = FAnimating && FAnimateThread ? FAnimateThread->currentFrame() : FindIconHandle();

    // The other fields.
    const bool balloonShell = HasBalloonShell();
    const std::uint32_t stateMask = notify_icon_state::kHidden | notify_icon_state::kSharedIcon;
    if (balloonShell && operation == nioShowBalloon) {
        FIconData.flags = flags::kMessage | flags::kInfo;
        FIconData.timeoutMs = std::uint32_t{FBalloonTimeout} * 1000;
        FIconData.infoTitle = FBalloonTitle;
        FIconData.info = FBalloonText.isEmpty() ? QStringLiteral(" ") : FBalloonText;
        FIconData.infoFlags = static_cast<std::uint32_t>(FBalloonIcon);
    } else if (balloonShell && operation == nioHideBalloon) {
        FIconData.flags = flags::kMessage | flags::kInfo;
        FIconData.timeoutMs = std::uint32_t{FBalloonTimeout} * 1000;
        FIconData.infoTitle.clear();
        FIconData.info.clear();
    } else if (balloonShell && (operation == nioShowIcon || operation == nioHideIcon)) {
        FIconData.flags = flags::kState;
        FIconData.state = operation == nioHideIcon ? notify_icon_state::kHidden : 0;
        FIconData.stateMask = stateMask;
    } else {
        // An empty tooltip is left out of an add, where the new icon has none anyway; a modify
        // carries it, so that emptying TipHelp clears the tooltip shown instead of keeping the old one.
        const bool sendTip = !FTipHelp.isEmpty() || operation != nioAdd;
        FIconData.flags = flags::kMessage | flags::kIcon | (sendTip ? flags::kTip : 0);
        FIconData.tip = FTipHelp;
    }

    // The request.
    switch (operation) {
    case nioAdd:
        if (!FVisible) {
            return;
        }
        FIconData.window = EnsureCallbackWindow();
        AddWithTimeoutRetry();
        break;
    case nioModify:
        if (!shell.notifyIcon(NotifyIconMessage::Modify, FIconData)) {
            throw ENotifyIconError(notify_icon_messages::kCannotRegister);
        }
        break;
    case nioDelete:
        // Whether the shell still held the icon or not, it does not hold it now.
        shell.notifyIcon(NotifyIconMessage::Delete, FIconData);
        FInTray = false;
        break;
    case nioShowBalloon:
        if (!FVisible) {
            SetVisible(true);
            if (FVisible) {
                UpdateNotifyIcon(nioShowBalloon);
            }
            return;
        }
        if (!shell.notifyIcon(NotifyIconMessage::Modify, FIconData)) {
            throw ENotifyIconError(notify_icon_messages::kCannotSwitchBalloon);
        }
        break;
    case nioHideBalloon:
        if (!FVisible) {
            return;
        }
        if (!shell.notifyIcon(NotifyIconMessage::Modify, FIconData)) {
            throw ENotifyIconError(notify_icon_messages::kCannotSwitchBalloon);
        }
        break;
    case nioShowIcon:
    case nioHideIcon:
        if (!shell.notifyIcon(NotifyIconMessage::Modify, FIconData)) {
            throw ENotifyIconError(notify_icon_messages::kCannotSwitchIcon);
        }
        break;
    }
}

void TTrayIcon::AddWithTimeoutRetry() {
    NotifyIconShell& shell = *services_.shell;
    const bool added = addWithTimeoutRetry({
        .add = [&] { return shell.notifyIcon(NotifyIconMessage::Add, FIconData); },
        .timedOut = [&] { return FTimeoutRetry && shell.lastError() == ShellError::Timeout; },
        .addedAfterAll = [&] { return shell.notifyIcon(NotifyIconMessage::Modify, FIconData); },
        .pause = services_.pause,
    });
    if (!added) {
        throw ENotifyIconError(notify_icon_messages::kCannotRegister);
    }
    FInTray = true;
    ExportMenu();
}

void TTrayIcon::ExportMenu() {
    if (FInTray) {
        services_.shell->exportMenu(FIconData.window, FIconID, FRBPopupMenu ? FRBPopupMenu : FLBPopupMenu);
    }
}

} // namespace vexa
