// vexa.exe as a user starts it: "/p:0 /s" starts hidden with the service running (the port it
// picked shows in the window's port field), a GET of /capture answers with the version
// resource's Server header, a second copy ends at once, and Exit through the window's button and
// its confirmation ends the process with 0 and frees the port. VEXA_EXE names the program.
#include "WindowsText.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

/// Ids of the main window's controls (Win32FormIds.h), as another process sees them.
constexpr int kTxtPort = 1004;
constexpr int kCmdClose = 1011;
constexpr DWORD kWaitMs = 60000;

std::wstring exePath() {
    const char* path = std::getenv("VEXA_EXE");
    if (path == nullptr) {
        return L"";
    }
    std::wstring wide = vexa::wideFromUtf8(path);
    if (!wide.empty() && wide[0] == L'/') {
        // A path of the Linux side: Wine shows the root as drive Z.
        for (wchar_t& c : wide) {
            c = c == L'/' ? L'\\' : c;
        }
        wide = L"Z:" + wide;
    }
    return wide;
}

PROCESS_INFORMATION start(const std::wstring& arguments) {
    std::wstring line = L"\"" + exePath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start vexa.exe: " << vexa::systemErrorText(GetLastError());
    }
    return process;
}

DWORD exitCode(const PROCESS_INFORMATION& process) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, kWaitMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    }
    return code;
}

struct WindowSearch {
    DWORD id;
    const wchar_t* className;
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM value) {
    auto* search = reinterpret_cast<WindowSearch*>(value);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    wchar_t text[64] = {};
    GetWindowTextW(window, text, 64);
    if (owner == search->id && std::wstring(name) == search->className &&
        (search->title == nullptr || std::wstring(text) == search->title)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

/// The top-level window of `className` (and `title`, when given) that process `id` owns, or null.
HWND windowOf(DWORD id, const wchar_t* className, const wchar_t* title = nullptr) {
    WindowSearch search{id, className, title, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

/// Waits for another process's window to appear (it has no way to tell us).
HWND waitForWindow(DWORD id, const wchar_t* className, const wchar_t* title = nullptr) {
    const DWORD started = GetTickCount();
    while (GetTickCount() - started < kWaitMs) {
        if (const HWND window = windowOf(id, className, title)) {
            return window;
        }
        Sleep(20);
    }
    return nullptr;
}

/// One HTTP request to 127.0.0.1:`port`; the whole answer, or empty when nothing answers.
std::string request(int port, const std::string& text) {
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port << ": "
                      << vexa::systemErrorText(WSAGetLastError());
    } else {
        send(client, text.data(), static_cast<int>(text.size()), 0);
        char buffer[65536];
        int got = 0;
        while ((got = recv(client, buffer, sizeof(buffer), 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    closesocket(client);
    return answer;
}

/// Ends a copy the test left running (after a failed check), so that nothing outlives the test.
struct EndsProcess {
    const PROCESS_INFORMATION& process;
    ~EndsProcess() {
        if (process.hProcess != nullptr && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, kWaitMs);
        }
    }
};

bool portFree(int port) {
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    closesocket(probe);
    return free;
}

TEST(VexaExe, StartsHiddenServesRunsOnceAndExitsThroughItsButton) {
    ASSERT_FALSE(exePath().empty()) << "VEXA_EXE is not set";
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);

    const PROCESS_INFORMATION first = start(L"/p:0 /s");
    ASSERT_NE(first.hProcess, nullptr);
    const EndsProcess endsFirst{first};
    const HWND window = waitForWindow(first.dwProcessId, L"TfrmVexaForm");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowW(L"TfrmVexaForm", nullptr), window);
    EXPECT_FALSE(IsWindowVisible(window)) << "/s starts hidden in the notification area";
    // The field shows the designed 80, then "/p:0", then the port the system picked (never
    // either of the two); the window exists from before the first, so wait for the last.
    const auto portShown = [window] {
        wchar_t text[16] = {};
        // Another process's edit gives its text only when asked with the message.
        SendMessageW(GetDlgItem(window, kTxtPort), WM_GETTEXT, 16, reinterpret_cast<LPARAM>(text));
        return _wtoi(text);
    };
    int port = portShown();
    for (const DWORD started = GetTickCount();
         (port == 0 || port == 80) && GetTickCount() - started < kWaitMs; port = portShown()) {
        Sleep(20);
    }
    ASSERT_GT(port, 0) << "the port field shows the port the system picked";

    const std::string answer = request(port, "GET /capture?z=10 HTTP/1.0\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << answer.substr(0, 200);
    EXPECT_NE(answer.find("\r\nServer: " VEXA_SERVER_SOFTWARE "\r\n"), std::string::npos)
        << answer.substr(0, 300);
    EXPECT_NE(answer.find("Content-Type: image/jpeg"), std::string::npos);

    // A second copy ends at once with 0, whatever its arguments, and leaves the first as it was.
    const PROCESS_INFORMATION second = start(L"/p:1 /s");
    const EndsProcess endsSecond{second};
    EXPECT_EQ(exitCode(second), 0U);
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(IsWindowVisible(window));

    // Exit through the window's button: the confirmation first, answered with OK.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(kCmdClose, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, kCmdClose)));
    const HWND question = waitForWindow(first.dwProcessId, L"#32770", L"情報");
    ASSERT_NE(question, nullptr) << "no confirmation";
    wchar_t questionText[64] = {};
    GetDlgItemTextW(question, 0xFFFF, questionText, 64);
    EXPECT_EQ(std::wstring(questionText), L"終了します。");
    PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(exitCode(first), 0U);
    EXPECT_TRUE(portFree(port));

    // With the first copy gone, a new copy runs as the first one.
    const PROCESS_INFORMATION again = start(L"/p:0 /s");
    const EndsProcess endsAgain{again};
    EXPECT_NE(waitForWindow(again.dwProcessId, L"TfrmVexaForm"), nullptr);
    WSACleanup();
}

} // namespace
