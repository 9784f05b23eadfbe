#include "Win32Pictures.h"

#include "Win32FormIds.h"
#include "WindowsText.h"

// clang-format off
#include <commctrl.h>
// clang-format on

#include <stdexcept>
#include <string>

namespace vexa {

UniqueIcon loadPicture(HINSTANCE instance, int id, int width, int height) {
    UniqueIcon picture(static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
    if (!picture) {
        throw lastErrorOf("LoadImageW (picture " + std::to_string(id) + ")");
    }
    return picture;
}

UniqueIcon loadSmallIcon(HINSTANCE instance, int id) {
    HICON icon = nullptr;
    const HRESULT result = LoadIconMetric(instance, MAKEINTRESOURCEW(id), LIM_SMALL, &icon);
    if (FAILED(result)) {
        throw std::runtime_error("LoadIconMetric (picture " + std::to_string(id) +
                                 "): " + systemErrorText(static_cast<unsigned long>(result)));
    }
    return UniqueIcon(icon);
}

HICON sharedIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
    const auto icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(VEXA_IDI_MAIN), IMAGE_ICON,
                                                    GetSystemMetrics(widthMetric),
                                                    GetSystemMetrics(heightMetric), LR_SHARED));
    if (icon == nullptr) {
        throw lastErrorOf("LoadImageW (program icon)");
    }
    return icon;
}

} // namespace vexa
