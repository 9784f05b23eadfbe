#include "GnomeShareDialog.h"

#include <algorithm>
#include <gio/gio.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace vexa::testing {
namespace {

constexpr int kShareHeight = 40;
constexpr int kCallTimeoutMs = 10000;

bool paleBlue(const std::vector<int>& pixel) {
    return pixel[0] > 130 && pixel[0] < 185 && pixel[1] > 170 && pixel[1] < 215 && pixel[2] > 225;
}

/// "Share" has turned the full blue of a suggested action: a monitor is picked.
bool shareButtonEnabled(const MutterFrame& frame, const ShareDialog& dialog) {
    const std::vector<int> pixel = frame.at(dialog.shareX, dialog.shareY - 8);
    return pixel[0] < 100 && pixel[2] > 180;
}

/// Clicks at (x, y) until `done` holds for a picture of the screen, within kDialogWait: the first
/// click after a move can go before the shell has seen the pointer there.
template <typename Done>
bool clickUntil(MutterRemoteDesktop& hands, int x, int y, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kDialogWait;
    while (std::chrono::steady_clock::now() < deadline) {
        hands.movePointer(x, y);
        hands.click();
        if (done(hands.frameAfter(std::chrono::milliseconds(500)))) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<ShareDialog> findShareDialog(const MutterFrame& frame) {
    int left = frame.width;
    int right = -1;
    int top = frame.height;
    int bottom = -1;
    for (int y = 40; y < frame.height && y < top + kShareHeight; y += 2) {
        for (int x = 0; x < frame.width; x += 2) {
            if (paleBlue(frame.at(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right - left < 30 || bottom - top < 15) {
        return std::nullopt;
    }
    ShareDialog dialog;
    dialog.shareX = (left + right) / 2;
    dialog.shareY = (top + bottom) / 2;
    dialog.cancelX = frame.width - dialog.shareX;
    // The dialog is centred; its monitor list starts about 150 pixels below the header bar.
    dialog.monitorRowX = frame.width / 2;
    dialog.monitorRowY = dialog.shareY + 153;
    return dialog;
}

std::optional<ShareDialog> waitForShareDialog(MutterRemoteDesktop& hands, std::chrono::milliseconds wait) {
    std::optional<ShareDialog> dialog;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!dialog && std::chrono::steady_clock::now() < deadline) {
        dialog = findShareDialog(hands.frameAfter(std::chrono::milliseconds(500)));
    }
    return dialog;
}

bool shareDialogAppears(MutterRemoteDesktop& hands, std::chrono::milliseconds wait) {
    return waitForShareDialog(hands, wait).has_value();
}

bool allowSharing(MutterRemoteDesktop& hands, const ShareDialog& dialog) {
    const bool picked =
        clickUntil(hands, dialog.monitorRowX, dialog.monitorRowY,
                   [&](const MutterFrame& frame) { return shareButtonEnabled(frame, dialog); });
    const bool shared =
        picked && clickUntil(hands, dialog.shareX, dialog.shareY,
                             [&](const MutterFrame& frame) { return !shareButtonEnabled(frame, dialog); });
    hands.parkPointer();
    return shared;
}

bool refuseSharing(MutterRemoteDesktop& hands, const ShareDialog& dialog) {
    const bool gone = clickUntil(hands, dialog.cancelX, dialog.shareY, [](const MutterFrame& frame) {
        return !findShareDialog(frame).has_value();
    });
    hands.parkPointer();
    return gone;
}

unsigned stopSharingFromTheDesktop() {
    GError* rawError = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &rawError);
    if (bus == nullptr) {
        const std::string text = rawError != nullptr ? rawError->message : "no session bus";
        g_clear_error(&rawError);
        throw std::runtime_error(text);
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.vexa.Test.Sharing", "/org/vexa/Test/Sharing", "org.vexa.Test.Sharing", "StopSharing",
        nullptr, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &rawError);
    g_object_unref(bus);
    if (reply == nullptr) {
        const std::string text = rawError != nullptr ? rawError->message : "no answer";
        g_clear_error(&rawError);
        throw std::runtime_error("the test's shell extension did not stop sharing: " + text);
    }
    guint32 stopped = 0;
    g_variant_get(reply, "(u)", &stopped);
    g_variant_unref(reply);
    return stopped;
}

} // namespace vexa::testing
