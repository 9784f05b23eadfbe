#pragma once

#include "Frame.h"
#include "GdiSurface.h"

#include <string>
#include <string_view>

namespace vexa {

/// The stamp's face and size: "ＭＳ Ｐゴシック" at 9 points with the Shift-JIS character set on
/// a double-byte system whose system font is Shift-JIS, otherwise "MS Sans Serif" at 8
/// points; the height in pixels from the screen's LOGPIXELSY.
struct GdiStampFontChoice {
    std::wstring face;
    int points = 0;
    unsigned char charSet = 0;
};

/// The choice for this system (double-byte support and the stock system font's character set).
GdiStampFontChoice gdiStampFontChoiceForSystem();

/// The stamp font: one GDI font made once at start-up and shared read-only by every
/// capturing thread (a font may be selected into several device contexts at once).
class GdiStampFont {
public:
    /// Throws CaptureError when the system makes no font.
    GdiStampFont(const GdiStampFontChoice& choice, int dotsPerInch);
    ~GdiStampFont();
    GdiStampFont(const GdiStampFont&) = delete;
    GdiStampFont& operator=(const GdiStampFont&) = delete;

    HFONT handle() const { return font_; }
    /// The character height asked for (a negative LOGFONT height selects by it).
    int pixelHeight() const { return pixelHeight_; }

private:
    HFONT font_ = nullptr;
    int pixelHeight_ = 0;
};

/// Draws the stamp with GDI text: the text in the system's window-text colour over white
/// character cells (background mode OPAQUE), at the picture's top-left pixel. The text is
/// drawn into a small DIB section kept by this painter and its cells copied into the
/// picture, so any BGRX picture can be stamped. One per capturing thread.
class GdiStampPainter {
public:
    explicit GdiStampPainter(const GdiStampFont& font) : font_(font) {}

    /// Draws `text` (UTF-8) at (0, 0) of `picture`, cut at the picture's edges.
    void draw(const FrameView& picture, std::string_view text);

private:
    const GdiStampFont& font_;
    GdiSurface cells_;
};

} // namespace vexa
