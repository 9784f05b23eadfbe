#pragma once

// The pictures of the program's resources, each at the size it is shown at.
#include "Win32Handles.h"

namespace vexa {

/// A picture of the program's resources at the given size in pixels. Throws, naming the step.
UniqueIcon loadPicture(HINSTANCE instance, int id, int width, int height);

/// A notification-area picture at the size the system asks for (SM_CXSMICON at the system's
/// dots per inch), from the icon's own entry of that size where it has one. Throws, naming the
/// step.
UniqueIcon loadSmallIcon(HINSTANCE instance, int id);

/// The program's icon (VEXA_IDI_MAIN) at the size of two system metrics, shared (LR_SHARED): the
/// system keeps it as long as the module. Throws, naming the step.
HICON sharedIcon(HINSTANCE instance, int widthMetric, int heightMetric);

} // namespace vexa
