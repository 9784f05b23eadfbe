// installer_clicks MSI CHECK: opens the installer with its dialogs (msiexec /i MSI) and clicks
// through them as a person would: Next on the welcome page, the "Start Vexa with Windows" check
// box when CHECK is 1, Install, then Finish. Exits with msiexec's exit status; 3 when a page does
// not come within its wait, 2 on a wrong command line. packaging/windows/test-windows-install runs
// it under Wine.
#include "Win32Handles.h"
#include "WindowsText.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <cstdio>
#include <string>

namespace {

/// How long a page may take to come: the first one waits for msiexec's costing.
constexpr DWORD kPageWaitMs = 60000;
/// How often the windows are looked at while a page is awaited.
constexpr DWORD kLookEveryMs = 100;
constexpr DWORD kExitWaitMs = 120000;

struct Search {
    DWORD process;
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK findButton(HWND child, LPARAM state) {
    auto* search = reinterpret_cast<Search*>(state);
    wchar_t text[128] = {};
    GetWindowTextW(child, text, 128);
    if (std::wstring(text) == search->caption && IsWindowVisible(child) && IsWindowEnabled(child)) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK searchWindow(HWND window, LPARAM state) {
    auto* search = reinterpret_cast<Search*>(state);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->process && IsWindowVisible(window)) {
        EnumChildWindows(window, findButton, state);
    }
    return search->found == nullptr;
}

/// The enabled button or check box captioned `caption` on a page of msiexec's, once it shows.
HWND waitForButton(DWORD process, const wchar_t* caption) {
    for (DWORD waited = 0; waited < kPageWaitMs; waited += kLookEveryMs) {
        Search search{process, caption, nullptr};
        EnumWindows(searchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            return search.found;
        }
        Sleep(kLookEveryMs);
    }
    std::fprintf(stderr, "installer_clicks: no \"%s\" came\n", vexa::utf8FromWide(caption).c_str());
    return nullptr;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: installer_clicks MSI CHECK(0|1)\n");
        return 2;
    }
    std::wstring commandLine = L"msiexec.exe /i \"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        std::fprintf(stderr, "installer_clicks: %s\n", vexa::lastErrorOf("CreateProcessW (msiexec)").what());
        return 2;
    }
    const vexa::UniqueHandle thread(started.hThread);
    const vexa::UniqueHandle process(started.hProcess);
    const bool check = std::wstring(argv[2]) == L"1";
    for (const wchar_t* caption : {L"&Next", L"&Start Vexa with Windows", L"&Install", L"&Finish"}) {
        if (!check && std::wstring(caption) == L"&Start Vexa with Windows") {
            continue;
        }
        const HWND button = waitForButton(started.dwProcessId, caption);
        if (button == nullptr) {
            TerminateProcess(process.get(), 3);
            return 3;
        }
        PostMessageW(button, BM_CLICK, 0, 0);
        if (std::wstring(caption) == L"&Start Vexa with Windows") {
            // The box is ticked before the next page is asked for.
            for (DWORD waited = 0; SendMessageW(button, BM_GETCHECK, 0, 0) != BST_CHECKED;
                 waited += kLookEveryMs) {
                if (waited >= kPageWaitMs) {
                    std::fprintf(stderr, "installer_clicks: the check box stays clear\n");
                    TerminateProcess(process.get(), 3);
                    return 3;
                }
                Sleep(kLookEveryMs);
            }
        }
    }
    DWORD status = 3;
    if (WaitForSingleObject(process.get(), kExitWaitMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "installer_clicks: msiexec did not end after Finish\n");
        TerminateProcess(process.get(), 3);
    } else {
        GetExitCodeProcess(process.get(), &status);
    }
    return static_cast<int>(status);
}
