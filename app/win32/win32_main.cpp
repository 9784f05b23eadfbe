// vexa.exe: the desktop program on Windows. One copy per logon ("VexaHost"); a second copy brings
// the first one's window to the front and ends at once. The main window does the rest.
#include "CaptureEnvironment.h"
#include "OwnExecutable.h"
#include "Win32FormWait.h"
#include "Win32Handles.h"
#include "Win32MessageBox.h"
#include "Win32VexaForm.h"
#include "WindowsText.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kMutexName[] = L"VexaHost";

std::vector<std::string> commandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(vexa::utf8FromWide(list[i]));
    }
    LocalFree(list);
    return arguments;
}

std::string computerName() {
    wchar_t name[128] = {};
    DWORD size = 128;
    GetComputerNameW(name, &size);
    return vexa::utf8FromWide(name);
}

/// Whether the shell asked for a minimised start (a shortcut set to run minimised).
bool startsMinimized() {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0) {
        return false;
    }
    const WORD show = startup.wShowWindow;
    return show == SW_SHOWMINNOACTIVE || show == SW_SHOWMINIMIZED || show == SW_MINIMIZE;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vexa::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, kMutexName));
    const bool another = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    std::unique_ptr<vexa::Win32NotifyIconShell> shell;
    std::unique_ptr<vexa::Win32VexaForm> form;
    int exitCode = 0;
    if (another) {
        if (const HWND first = FindWindowW(vexa::Win32VexaForm::kClassName, nullptr)) {
            SetForegroundWindow(first);
        }
    } else {
        vexa::Win32FormPlatform platform;
        platform.services.arguments = commandLineArguments();
        platform.services.computerName = computerName;
        platform.services.executablePath = vexa::ownExecutablePath();
        platform.services.captureEnvironment = [] { return vexa::CaptureEnvironment::fromSystem(); };
        platform.services.startWait = vexa::startWin32FormWait;
        try {
            shell = std::make_unique<vexa::Win32NotifyIconShell>();
            platform.shell = shell.get();
            form = std::make_unique<vexa::Win32VexaForm>(std::move(platform));
        } catch (const std::exception& error) {
            // The window itself could not be made (its creation reports its own errors); what
            // it had made is gone by now, so the box's messages reach nothing half-built.
            vexa::showMessageBox(nullptr, vexa::wideFromUtf8(vexa::errorReportText(error.what())),
                                 vexa::wideFromUtf8(vexa::kApplicationTitle), MB_ICONERROR | MB_OK);
            exitCode = 1;
        }
        if (form) {
            if (startsMinimized()) {
                form->StartMinimized();
            }
            form->Form().ShowAtStartUp();
            exitCode = form->RunMessageLoop();
        }
    }
    // The mutex goes before the window, so that a copy started from here on counts as the first.
    if (mutex) {
        ReleaseMutex(mutex.get());
        mutex.reset();
    }
    form.reset();
    return exitCode;
}
