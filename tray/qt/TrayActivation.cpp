#include "TrayActivation.h"

#include "NotifyIconData.h"

namespace vexa {

std::vector<std::uint32_t> callbackCodesFor(TrayPanel panel, QSystemTrayIcon::ActivationReason reason) {
    namespace code = tray_notification;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // A StatusNotifierItem host activates on a single click and reports no double click;
        // activation is what the double click means to the component. The release that ends a double
        // click follows, so no click is left waiting for one.
        if (panel == TrayPanel::StatusNotifierItem) {
            return {code::kLeftButtonDoubleClick, code::kLeftButtonUp};
        }
        return {code::kLeftButtonDown, code::kLeftButtonUp};
    case QSystemTrayIcon::DoubleClick:
        return {code::kLeftButtonDoubleClick, code::kLeftButtonUp};
    case QSystemTrayIcon::Context:
        return {code::kRightButtonDown, code::kRightButtonUp};
    case QSystemTrayIcon::MiddleClick:
        return {code::kMiddleButtonDown, code::kMiddleButtonUp};
    case QSystemTrayIcon::Unknown:
        break;
    }
    return {};
}

} // namespace vexa
