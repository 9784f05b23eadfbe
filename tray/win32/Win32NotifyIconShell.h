#pragma once

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdint>

namespace vexa {

/// The Windows shell's notify-icon service, Shell_NotifyIconW, with the version of the shell that
/// answers it. Win32TrayIcon makes every request through one of these; a test derives from it to
/// record the requests where Wine's notification area cannot show what they do.
class Win32NotifyIconShell {
public:
    Win32NotifyIconShell();
    virtual ~Win32NotifyIconShell() = default;
    Win32NotifyIconShell(const Win32NotifyIconShell&) = delete;
    Win32NotifyIconShell& operator=(const Win32NotifyIconShell&) = delete;

    /// One request (NIM_ADD, NIM_MODIFY, NIM_DELETE) with `data`; true on success, otherwise
    /// lastError() says why.
    virtual bool notifyIcon(DWORD message, const NOTIFYICONDATAW& data);
    /// The error code of the last failed request (ERROR_TIMEOUT for a shell that did not answer).
    virtual DWORD lastError() const { return lastError_; }
    /// The major file version of shell32.dll; 0 when it has no readable version.
    virtual std::uint16_t shellVersion() const { return shellVersion_; }
    /// Whether a taskbar runs now (its window, "Shell_TrayWnd", exists). A program started before
    /// the taskbar finds none, and hears "TaskbarCreated" once it comes.
    virtual bool taskbarPresent() const;

private:
    DWORD lastError_ = 0;
    std::uint16_t shellVersion_ = 0;
};

/// The major file version of `fileName` in the Windows system folder; 0 without a version.
std::uint16_t systemFileMajorVersion(const wchar_t* fileName);

} // namespace vexa
