// The Windows main window when its construction fails after the window itself exists (this
// program carries the program's icon but not the window's pictures): the error names the step,
// and everything made by then is gone, so the messages that follow reach no freed object.
#include "OwnExecutable.h"
#include "Win32VexaForm.h"

#include <gtest/gtest.h>
#include <string>

namespace vexa {
namespace {

class NullShell : public Win32NotifyIconShell {
public:
    bool notifyIcon(DWORD, const NOTIFYICONDATAW&) override { return true; }
    DWORD lastError() const override { return 0; }
    std::uint16_t shellVersion() const override { return 6; }
};

BOOL CALLBACK countWindow(HWND, LPARAM counter) {
    ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

int windowsOfThisThread() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), countWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

TEST(FormConstruction, AMissingPictureFailsTheWindowNamingTheStepAndLeavesNothingBehind) {
    NullShell shell;
    int boxes = 0;
    const int windowsBefore = windowsOfThisThread();
    for (int attempt = 0; attempt < 2; ++attempt) {
        Win32FormPlatform platform;
        platform.services.computerName = [] { return std::string("TESTPC"); };
        platform.services.executablePath = ownExecutablePath();
        platform.shell = &shell;
        platform.messageBox = [&boxes](HWND, const std::wstring&, const std::wstring&, UINT) {
            ++boxes;
            return IDOK;
        };
        try {
            Win32VexaForm form(std::move(platform));
            FAIL() << "the window was made without its pictures";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("LoadImageW (picture 2): ", 0), 0U) << error.what();
        }
        EXPECT_EQ(FindWindowW(Win32VexaForm::kClassName, nullptr), nullptr);
        EXPECT_EQ(windowsOfThisThread(), windowsBefore);
        // What is still queued for the window finds nothing to reach.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }
    EXPECT_EQ(boxes, 0) << "the caller reports a failed construction";
}

} // namespace
} // namespace vexa
