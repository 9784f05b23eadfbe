#pragma once

#include <QByteArray>

class QWindow;

namespace vexa {

/// Hands `window` the focus with an xdg-activation token that the compositor gave another program
/// (a launcher's token for a second copy): xdg_activation_v1.activate over Qt's own Wayland
/// connection. False, with nothing sent, when Qt does not run on Wayland, the compositor offers no
/// xdg_activation_v1, or the window has no surface; the compositor itself judges the token.
bool activateWaylandWindow(QWindow* window, const QByteArray& token);

} // namespace vexa
