#pragma once

#include <string>

class QWidget;

namespace vexa {

/// `window` as the desktop portal names a parent window, so that the desktop's dialogs (the
/// screen-share dialog) belong to it: on X11 "x11:" and the window's id in hex. Empty where the
/// window has no such name: on Wayland, where the name would be an exported xdg-foreign handle,
/// and on platforms without windows on a desktop (offscreen).
std::string portalParentWindow(const QWidget& window);

} // namespace vexa
