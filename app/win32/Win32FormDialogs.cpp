#include "Win32VexaForm.h"
#include "WindowsText.h"

// The window's message boxes (FormDialogs), owned by the window while it is on the screen.

namespace vexa {

DialogResult Win32VexaForm::showMessage(const std::string& text, DialogType type, std::uint8_t buttons) {
    const bool warning = type == DialogType::Warning;
    const UINT style = (warning ? MB_ICONWARNING : MB_ICONINFORMATION) |
                       ((buttons & kButtonCancel) != 0 ? MB_OKCANCEL : MB_OK) | MB_SETFOREGROUND;
    const int pressed = platform_.messageBox(IsWindowVisible(Handle()) ? Handle() : nullptr,
                                             wideFromUtf8(text), warning ? L"警告" : L"情報", style);
    return pressed == IDOK ? DialogResult::Ok : DialogResult::Cancel;
}

void Win32VexaForm::showErrorReport(const std::string& message) {
    platform_.messageBox(IsWindowVisible(Handle()) ? Handle() : nullptr, wideFromUtf8(message),
                         wideFromUtf8(kApplicationTitle), MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
}

} // namespace vexa
