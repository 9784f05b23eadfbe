#include "PortFieldFont.h"

#include "WindowsText.h"

namespace vexa {

UniqueFont fitFieldFont(Win32SpinEdit& field, const std::wstring& widest, LOGFONTW font, int minHeight) {
    UniqueFont given;
    while (field.TextWidth(widest) > field.TextAreaWidth() && -font.lfHeight > minHeight) {
        ++font.lfHeight; // negative: the character height
        UniqueFont smaller(CreateFontIndirectW(&font));
        if (!smaller) {
            throw lastErrorOf("CreateFontIndirectW (port field)");
        }
        SendMessageW(field.Edit(), WM_SETFONT, reinterpret_cast<WPARAM>(smaller.get()), TRUE);
        given = std::move(smaller); // the field has let go of the one before
    }
    return given;
}

} // namespace vexa
