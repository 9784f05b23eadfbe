#pragma once

#include <QSystemTrayIcon>
#include <cstdint>
#include <vector>

namespace vexa {

/// The protocol the desktop's panel speaks with QSystemTrayIcon.
enum class TrayPanel {
    StatusNotifierItem, ///< D-Bus items: the host calls Activate, ContextMenu and SecondaryActivate
    XEmbed,             ///< an embedded X window: Qt reports button presses and double clicks
};

/// The tray_notification codes, in order, that one activation of QSystemTrayIcon stands for.
///
/// On StatusNotifierItem panels the host's primary activation (Activate, reported as Trigger) is
/// the double click, the context-menu request a right press and release and the secondary
/// activation a middle press and release. On XEmbed panels each press is delivered as it comes, and
/// Qt's tray reports no release, so the release follows at once.
std::vector<std::uint32_t> callbackCodesFor(TrayPanel panel, QSystemTrayIcon::ActivationReason reason);

} // namespace vexa
