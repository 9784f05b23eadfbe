#include "GdiSurface.h"

#include "CaptureError.h"
#include "WindowsText.h"

namespace vexa {
namespace {

constexpr const char* kCannotDraw = "Canvas に対する描画ができません";
constexpr const char* kNoResources = "システム リソースが足りません";

} // namespace

void throwLastWindowsError(const char* fallback) {
    const DWORD code = GetLastError();
    std::string text = code == ERROR_SUCCESS ? std::string() : systemErrorText(code);
    throw CaptureError(text.empty() ? std::string(fallback) : text);
}

GdiSurface::~GdiSurface() { release(); }

void GdiSurface::release() {
    if (dc_ != nullptr) {
        if (previous_ != nullptr) {
            SelectObject(dc_, previous_);
        }
        DeleteDC(dc_);
    }
    if (bitmap_ != nullptr) {
        DeleteObject(bitmap_);
    }
    dc_ = nullptr;
    bitmap_ = nullptr;
    previous_ = nullptr;
    bits_ = nullptr;
    width_ = 0;
    height_ = 0;
}

void GdiSurface::resize(int width, int height) {
    if (bitmap_ != nullptr && width == width_ && height == height_) {
        return;
    }
    release();
    dc_ = CreateCompatibleDC(nullptr);
    if (dc_ == nullptr) {
        throw CaptureError(kCannotDraw);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // negative: rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    SetLastError(ERROR_SUCCESS);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr || bits == nullptr) {
        const DWORD code = GetLastError();
        release();
        SetLastError(code);
        throwLastWindowsError(kNoResources);
    }
    previous_ = SelectObject(dc_, bitmap_);
    bits_ = static_cast<std::uint8_t*>(bits);
    width_ = width;
    height_ = height;
}

} // namespace vexa
