#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <string>

namespace vexa {

/// MessageBoxW with the buttons "OK" and "キャンセル" whatever the language of Windows (the
/// system names them in its own language): the box's buttons are renamed as it is activated,
/// through a CBT hook on the calling thread while the box is up. The button pressed.
int showMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT style);

} // namespace vexa
