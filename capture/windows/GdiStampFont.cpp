#include "GdiStampFont.h"

#include "CaptureError.h"
#include "WindowsText.h"

#include <algorithm>
#include <cstring>

namespace vexa {

GdiStampFontChoice gdiStampFontChoiceForSystem() {
    constexpr int kJapanesePoints = 9;
    constexpr int kDefaultPoints = 8;
    bool shiftJis = false;
    if (GetSystemMetrics(SM_DBCSENABLED) != 0) {
        const HDC dc = CreateCompatibleDC(nullptr);
        if (dc != nullptr) {
            const HGDIOBJ previous = SelectObject(dc, GetStockObject(SYSTEM_FONT));
            shiftJis = GetTextCharset(dc) == SHIFTJIS_CHARSET;
            SelectObject(dc, previous);
            DeleteDC(dc);
        }
    }
    if (shiftJis) {
        return {L"ＭＳ Ｐゴシック", kJapanesePoints, SHIFTJIS_CHARSET};
    }
    return {L"MS Sans Serif", kDefaultPoints, DEFAULT_CHARSET};
}

GdiStampFont::GdiStampFont(const GdiStampFontChoice& choice, int dotsPerInch)
    : pixelHeight_(MulDiv(choice.points, dotsPerInch, 72)) {
    LOGFONTW description{};
    description.lfHeight = -pixelHeight_;
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = choice.charSet;
    description.lfOutPrecision = OUT_DEFAULT_PRECIS;
    description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    description.lfPitchAndFamily = DEFAULT_PITCH;
    const std::size_t length = std::min(choice.face.size(), std::size(description.lfFaceName) - 1);
    std::wmemcpy(description.lfFaceName, choice.face.c_str(), length);
    font_ = CreateFontIndirectW(&description);
    if (font_ == nullptr) {
        throw CaptureError("No font for \"" + utf8FromWide(choice.face) + "\"");
    }
}

GdiStampFont::~GdiStampFont() { DeleteObject(font_); }

void GdiStampPainter::draw(const FrameView& picture, std::string_view text) {
    const std::wstring wide = wideFromUtf8(text);
    if (wide.empty() || picture.width <= 0 || picture.height <= 0) {
        return;
    }
    // The cells' size first, on whatever surface the painter has (a 1x1 one the first time).
    if (cells_.dc() == nullptr) {
        cells_.resize(1, 1);
    }
    HGDIOBJ previous = SelectObject(cells_.dc(), font_.handle());
    SIZE extent{};
    GetTextExtentPoint32W(cells_.dc(), wide.c_str(), static_cast<int>(wide.size()), &extent);
    SelectObject(cells_.dc(), previous);
    if (extent.cx <= 0 || extent.cy <= 0) {
        return;
    }
    cells_.resize(extent.cx, extent.cy);

    const HDC dc = cells_.dc();
    previous = SelectObject(dc, font_.handle());
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, OPAQUE);
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    ExtTextOutW(dc, 0, 0, 0, nullptr, wide.c_str(), static_cast<UINT>(wide.size()), nullptr);
    SelectObject(dc, previous);
    GdiFlush();

    const FrameView cells = cells_.view();
    const int width = std::min(cells.width, picture.width);
    const int height = std::min(cells.height, picture.height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(picture.row(y), cells.row(y), static_cast<std::size_t>(width) * 4);
    }
}

} // namespace vexa
