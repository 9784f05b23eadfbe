/*
 * Sends notify-icon requests through Shell_NotifyIconW, keeping the error code of a failed one,
 * and reads the major version of shell32.dll once, at construction.
 */
#include "Win32NotifyIconShell.h"

#include <string>
#include <vector>

namespace vexa {

std::uint16_t systemFileMajorVersion(const wchar_t* fileName) {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A length above MAX_PATH is the size the folder would have needed, so the buffer holds no
    // path then.
    if (length == 0 || length > MAX_PATH) {
        return 0;
    }
    std::wstring path(folder, length);
    if (path.back() != L'\\') {
        path += L'\\';
    }
    path += fileName;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) {
        return 0;
    }
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return 0;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixed == nullptr || fixedSize < sizeof(VS_FIXEDFILEINFO)) {
        return 0;
    }
    // The upper 16 bits hold the major number: 0x00060001 gives 6.
    return HIWORD(fixed->dwFileVersionMS);
}

Win32NotifyIconShell::Win32NotifyIconShell() : shellVersion_(systemFileMajorVersion(L"shell32.dll")) {}

bool Win32NotifyIconShell::taskbarPresent() const {
    return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

bool Win32NotifyIconShell::notifyIcon(DWORD message, const NOTIFYICONDATAW& data) {
    // Cleared first, so a failure that sets no code reads as 0 and not as an older call's error.
    SetLastError(0);
    if (Shell_NotifyIconW(message, const_cast<NOTIFYICONDATAW*>(&data))) {
        return true;
    }
    lastError_ = GetLastError();
    return false;
}

} // namespace vexa
