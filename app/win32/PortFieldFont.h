#pragma once

#include "Win32Handles.h"
#include "Win32SpinEdit.h"

#include <string>

namespace vexa {

/// Gives `field` a font in which `widest` fits its text area: the field keeps the window's font
/// (`font`, already set) where it fits; else it gets the same face a pixel lower at a time, down to
/// `minHeight` pixels. Returns the font given, which must outlive the field's use of it; empty when
/// the window's font fits. Throws, naming the step, when a font cannot be made or measured.
UniqueFont fitFieldFont(Win32SpinEdit& field, const std::wstring& widest, LOGFONTW font, int minHeight);

} // namespace vexa
