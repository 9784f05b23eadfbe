#pragma once

#include "RootPicture.h"

#include <string>

namespace vexa::testing {

/// The desktop picture Debian's desktop-base ships (the active theme's wallpaper), rendered
/// at the given size; a synthetic picture with gradients, text and edges where none is installed.
BgrxPicture desktopWallpaper(int width, int height);

} // namespace vexa::testing
