#pragma once

#include "MutterRemoteDesktop.h"

#include <chrono>
#include <optional>

namespace vexa::testing {

/// How long the test waits for GNOME's share dialog to come or go.
inline constexpr std::chrono::seconds kDialogWait{20};

/// Where GNOME's share dialog ("Screen Share") has its parts: "Share" at the top right, pale
/// blue until a monitor is picked, "Cancel" at the top left (the dialog is centred), the monitor's
/// row below them in the middle of the dialog.
struct ShareDialog {
    int shareX = 0;
    int shareY = 0;
    int cancelX = 0;
    int monitorRowX = 0;
    int monitorRowY = 0;
};

/// The dialog on `frame`, found by its pale "Share" button (the middle of the topmost pale blue
/// area: the ticked box below it is of the same blue), or nothing.
std::optional<ShareDialog> findShareDialog(const MutterFrame& frame);

/// The dialog once it is on the screen, within `wait`; nothing when it does not come.
std::optional<ShareDialog> waitForShareDialog(MutterRemoteDesktop& hands,
                                              std::chrono::milliseconds wait = kDialogWait);

/// Whether a share dialog shows up within `wait`.
bool shareDialogAppears(MutterRemoteDesktop& hands, std::chrono::milliseconds wait);

/// Picks the monitor and presses "Share", as a user allowing the sharing; false when the dialog
/// does not take it.
bool allowSharing(MutterRemoteDesktop& hands, const ShareDialog& dialog);

/// Presses "Cancel"; false when the dialog stays.
bool refuseSharing(MutterRemoteDesktop& hands, const ShareDialog& dialog);

/// Presses the screen-sharing indicator's stop, through the test's shell extension: every screen
/// cast a program started through the portal ends. Returns how many were stopped. Throws
/// std::runtime_error when the extension does not answer.
unsigned stopSharingFromTheDesktop();

} // namespace vexa::testing
