/*
 * Joins TrayIconCore to Qt and the services. Property writes go down into the core; the core calls
 * back through the private TrayIconShell methods, where notifyIcon adds the picture and the
 * callback window to the core's record and hands it to the shell. The callback window is shared by
 * the components and made on demand, so an add first makes sure one exists. While an animation
 * runs, its current frame replaces the usual picture.
 */
#include "TrayIcon.h"

#include "CallbackWindow.h"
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

// core_ is declared before FIconID in the class, so the id exists when it is copied here.
TTrayIcon::TTrayIcon(QObject* owner, TrayServices services)
    : QObject(owner), services_(std::move(services)), core_(*this, TrayIconList().add(this)),
      FIconID(core_.IconID()) {
    EnsureCallbackWindow();
}

TTrayIcon::~TTrayIcon() {
    if (TCallbackWindow* window = CallbackWindow()) {
        // The window forgets the icon first and the animation's timer goes next, so neither calls
        // into a component being taken down. The core then releases the icon while services_ and
        // window_ still exist, and the id leaves the list last.
        window->ForgetIcon(this);
    }
    FAnimateThread.reset();
    core_.Release();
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

void TTrayIcon::SetAnimateIcons(TrayImageList* images) {
    if (!core_.Animating()) {
        FAnimateIcons = images;
    }
}

void TTrayIcon::SetAnimateRate(int rateMs) { FAnimateRate = std::max(rateMs, kMinAnimateRateMs); }

void TTrayIcon::SetIcon(const QIcon& icon) {
    // Copies of one QIcon share a cache key, so no pixels are compared. Null over null does not
    // match and still reaches the core.
    if (!icon.isNull() && !FIcon.isNull() && icon.cacheKey() == FIcon.cacheKey()) {
        return; // the picture it holds already
    }
    FIcon = icon.isNull() ? QIcon() : icon;
    core_.IconChanged();
}

void TTrayIcon::SetTipHelp(const QString& text) {
    // The limit counts UTF-8 bytes, not characters: ten letters "é" use twenty of it.
    core_.SetTipHelp(utf8Prefix(text, notify_icon_layout::kTipMaxBytes).toStdString());
}

void TTrayIcon::SetVisible(bool value) { core_.SetVisible(value); }

void TTrayIcon::SetBalloonTitle(const QString& title) {
    core_.SetBalloonTitle(utf8Prefix(title, notify_icon_layout::kInfoTitleMaxBytes).toStdString());
}

void TTrayIcon::SetBalloonText(const QString& text) {
    core_.SetBalloonText(utf8Prefix(text, notify_icon_layout::kInfoMaxBytes).toStdString());
}

void TTrayIcon::ShowBalloon(TBalloonInfoIconFlag kind, const QString& title, const QString& text,
                            TBalloonTimeout seconds) {
    core_.ShowBalloon(kind, utf8Prefix(title, notify_icon_layout::kInfoTitleMaxBytes).toStdString(),
                      utf8Prefix(text, notify_icon_layout::kInfoMaxBytes).toStdString(), seconds);
}

void TTrayIcon::HideBalloon() { core_.HideBalloon(); }

bool TTrayIcon::WaitingForArea() const {
    return core_.InTray() && services_.shell->waitingForArea(window_, FIconID);
}

void TTrayIcon::ReadState() { core_.ReadState(); }

void TTrayIcon::Loaded() { core_.Loaded(); }

void TTrayIcon::StartAnimation(bool passIconChanges) {
    if (core_.Animating() || !FAnimateIcons || FAnimateIcons->count() == 0) {
        return;
    }
    // Each frame runs from the event loop, where no caller could take a failure.
    FAnimateThread = std::make_unique<TrayAnimation>(FAnimateIcons, FAnimateRate,
                                                     [this] { Guarded([this] { core_.SendFrame(); }); });
    // The animation object must exist before the flag is set, since notifyIcon takes a frame only
    // when both are there. Sending now shows the first picture at once; the timer's first step
    // comes a full interval later, 500 ms by default.
    core_.SetAnimating(true, passIconChanges);
    core_.SendFrame();
}

void TTrayIcon::StopAnimation() {
    if (!core_.Animating()) {
        return;
    }
    FAnimateThread.reset();
    core_.SetAnimating(false);
    // With the flag off, this send carries the picture from FindIconHandle again.
    core_.SendFrame();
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
    // Without a QGuiApplication there is no application icon to ask for; the null result makes
    // hasPicture() false.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? QGuiApplication::windowIcon()
               : QIcon();
}

bool TTrayIcon::notifyIcon(NotifyIconMessage message, const NotifyIconRecord& record) {
    if (message == NotifyIconMessage::Add) {
        // Only an add renews window_. Later requests repeat the window of that add, because the
        // shell finds its icon by window and id together.
        window_ = EnsureCallbackWindow();
    }
    NotifyIconData data;
    data.size = record.size;
    data.window = window_;
    data.id = record.id;
    data.flags = record.flags;
    data.callbackMessage = record.callbackMessage;
    // If the list is destroyed during an animation, the frame is null; Icon does not step in.
    data.icon = core_.Animating() && FAnimateThread ? FAnimateThread->currentFrame() : FindIconHandle();
    data.tip = QString::fromStdString(record.tip);
    data.state = record.state;
    data.stateMask = record.stateMask;
    data.info = QString::fromStdString(record.info);
    data.timeoutMs = record.timeoutMs;
    data.infoTitle = QString::fromStdString(record.infoTitle);
    data.infoFlags = record.infoFlags;
    return services_.shell->notifyIcon(message, data);
}

std::uint16_t TTrayIcon::shellVersion() const { return services_.shell->shellVersion(); }

bool TTrayIcon::timeoutRetry() const { return services_.shell->timeoutRetry(); }

ShellError TTrayIcon::lastError() const { return services_.shell->lastError(); }

void TTrayIcon::pause(std::chrono::milliseconds duration) { services_.pause(duration); }

void TTrayIcon::ExportMenu() {
    // A menu set before the add is not lost: iconAdded() comes back here. With neither menu set,
    // the shell gets null.
    if (core_.InTray()) {
        services_.shell->exportMenu(window_, FIconID, FRBPopupMenu ? FRBPopupMenu : FLBPopupMenu);
    }
}

} // namespace vexa
