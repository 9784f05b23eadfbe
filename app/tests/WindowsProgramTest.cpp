// What a Windows program of ours carries in its resources: the version block, written by windres
// from UTF-8, and the manifest's per-monitor DPI awareness. This test program is built with the
// same resources as vexa-server.exe.
#include "OwnExecutable.h"
#include "TFileVerInfo.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace vexa {
namespace {

TEST(WindowsProgram, VersionResourceReadsBackThroughOurReader) {
    TFileVerInfo info;
    info.SetFileName(ownExecutablePath());
    ASSERT_TRUE(info.HasVersionInfo()) << ownExecutablePath();
    EXPECT_EQ(info.GetTranslation(), "041103A4");
    EXPECT_EQ(info.GetProductName(), "Vexa");
    EXPECT_EQ(info.GetProductVersion(), VEXA_VERSION);
    // Not ASCII: garbled unless windres read the script as UTF-8.
    EXPECT_EQ(info.GetLegalCopyright(), "Copyright © 2026 Vexa ユーザー");
    EXPECT_EQ(serverSoftwareOf(ownExecutablePath()), "Vexa/" VEXA_VERSION);
}

TEST(WindowsProgram, ManifestDeclaresPerMonitorDpiAwareness) {
    // Looked up at run time: the declarations need a newer _WIN32_WINNT than the program targets.
    const HMODULE user32 = LoadLibraryW(L"user32.dll");
    ASSERT_NE(user32, nullptr);
    using ContextQuery = HANDLE(WINAPI*)();
    using AwarenessQuery = int(WINAPI*)(HANDLE);
    const auto context = reinterpret_cast<ContextQuery>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    const auto awareness = reinterpret_cast<AwarenessQuery>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    if (context == nullptr || awareness == nullptr) {
        GTEST_SKIP() << "this system predates per-monitor DPI awareness";
    }
    constexpr int kPerMonitorAware = 2; // DPI_AWARENESS_PER_MONITOR_AWARE
    EXPECT_EQ(awareness(context()), kPerMonitorAware);
    FreeLibrary(user32);
}

} // namespace
} // namespace vexa
