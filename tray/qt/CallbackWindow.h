#pragma once

#include "TrayDesktop.h"
#include "TrayRules.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QMenu;

namespace vexa {

class TTrayIcon;

/// The one window per process to which the notify-icon shell reports what happens to every
/// TTrayIcon: it finds the component by identifier and turns each notification into its events,
/// opens its popup menus, and tells a single left click from the first half of a double click.
/// It lives as long as the owner it was created with.
class TCallbackWindow : public QObject {
    Q_OBJECT
public:
    /// How much longer than the double-click time a single click waits for its confirmation.
    static constexpr int kSingleClickExtraMs = vexa::kSingleClickExtraMs;

    TCallbackWindow(QObject* owner, std::shared_ptr<TrayDesktop> desktop);
    ~TCallbackWindow() override;

    /// Handles one notification: `id` names the icon, `notification` is a tray_notification code.
    /// Unknown identifiers and codes do nothing; a disabled component only becomes FCurrentIcon.
    /// Called from the event loop: a failure of the handling or of an event goes to the
    /// component's OnFailure and no further.
    void CallbackMessage(std::int32_t id, std::uint32_t notification);

    /// The shell failed in work of its own for icon `id` (a slot the event loop called): the
    /// component's OnFailure gets `message`. Unknown identifiers do nothing.
    void ReportFailure(std::int32_t id, const std::string& message);

    /// The component of the latest notification with a known identifier; null once it is destroyed.
    TTrayIcon* CurrentIcon() const;
    /// Single-click waits running now.
    std::size_t PendingClickWaits() const { return waits_.size(); }

    /// Drops the waits started for `icon`; its destructor calls this, so no wait reaches it afterwards.
    void ForgetIcon(TTrayIcon* icon);

private:
    void ActivateFormOnMouseUp();
    void PopupMenu(TTrayIcon* icon, QMenu* menu, QPoint screenPos);
    void React(TTrayIcon* icon, std::uint32_t notification);
    void StartClickWait(TTrayIcon* icon);
    void SingleClickDone(std::uint64_t waitId);

    struct PendingClick {
        QPointer<TTrayIcon> icon;
        std::unique_ptr<ClickWait> wait;
    };

    std::shared_ptr<TrayDesktop> desktop_;
    QPointer<TTrayIcon> FCurrentIcon;
    std::map<std::uint64_t, PendingClick> waits_;
    std::uint64_t nextWaitId_ = 1;
};

} // namespace vexa
