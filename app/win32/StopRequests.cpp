#include "StopRequests.h"

#include "ConsoleStreamBuffer.h"
#include "WindowsText.h"

#include <atomic>
#include <stdexcept>
#include <windows.h>

namespace vexa {
namespace {

/// How long a closing console (or an ending session) waits for the clean stop; the system
/// ends the process after about 5 seconds anyway.
constexpr DWORD kCloseWaitMs = 4500;

// The console control handler is a plain function called on a thread of the system's, so it
// reaches the one StopRequests object through these.
HANDLE requestedEvent = nullptr;
HANDLE finishedEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        SetEvent(requestedEvent);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        SetEvent(requestedEvent);
        // Returning ends the process at once: wait for the service to stop first.
        WaitForSingleObject(finishedEvent, kCloseWaitMs);
        return TRUE;
    default:
        return FALSE;
    }
}

[[noreturn]] void fail(const char* step) { throw lastErrorOf(step); }

} // namespace

// Windows has no reload request: the flag is kept for the POSIX side only.
StopRequests::StopRequests(bool reloadRequests) : reloadRequests_(reloadRequests) {
    requestedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    finishedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (requestedEvent == nullptr || finishedEvent == nullptr) {
        fail("CreateEvent");
    }
    if (!SetConsoleCtrlHandler(onConsoleControl, TRUE)) {
        fail("SetConsoleCtrlHandler");
    }
}

StopRequests::~StopRequests() {
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    // The events stay: a handler still running on the system's thread may use them until the
    // process ends.
}

StopRequests::Request StopRequests::wait() {
    WaitForSingleObject(requestedEvent, INFINITE);
    return Request::Stop;
}

void StopRequests::finished() { SetEvent(finishedEvent); }

// The console's code page stays as the user set it: the text goes to it as UTF-16.
void prepareConsole() { writeStandardStreamsAsUnicode(); }

const char* stopRequestsText() { return "Ctrl+C, Ctrl+Break, or when its console closes"; }

} // namespace vexa
