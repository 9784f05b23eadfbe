#pragma once

#include <QIcon>

namespace vexa {

/// The program's pictures, drawn from the SVG sources in app/icons, so that every size and
/// screen density gets a crisp rendering.

/// The main icon: a flat-screen monitor with a camera at its lower right.
QIcon vexaIcon();
/// imgStart: the monitor with a green play sign (48 x 48 at 96 dpi).
QIcon runningPicture();
/// imgStop: the monitor with a red stop sign (48 x 48 at 96 dpi).
QIcon stoppedPicture();
/// ImageList1's image 0: the small monitor with the play sign in a white disc (16 x 16).
QIcon trayRunningImage();
/// ImageList1's image 1: the small monitor with the stop sign in a white disc (16 x 16).
QIcon trayStoppedImage();

} // namespace vexa
