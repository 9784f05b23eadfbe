// The notification-area icon on Windows: the records it sends through a recording shell, and its
// callback window driven with the shell's callback messages; one test against Wine's own shell.
#include "Win32TrayIcon.h"

#include "NotifyIconError.h"

#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {
namespace {

// Holds a copy of the record, because the one passed to notifyIcon() is a local of the icon's and
// is gone once the request returns.
struct Request {
    DWORD message;
    NOTIFYICONDATAW data;
};

/// Records every request; answers from `results` (true when empty) with `failure` as the error.
class RecordingShell : public Win32NotifyIconShell {
public:
    explicit RecordingShell(std::uint16_t version = 6) : version_(version) {}
    bool notifyIcon(DWORD message, const NOTIFYICONDATAW& data) override {
        requests.push_back({message, data});
        if (results.empty()) {
            return true;
        }
        // Each scripted answer serves one request, in order; once they run out, requests succeed
        // again, so {false} refuses just the next one.
        const bool result = results.front();
        results.pop_front();
        return result;
    }
    DWORD lastError() const override { return failure; }
    std::uint16_t shellVersion() const override { return version_; }
    bool taskbarPresent() const override { return taskbar; }

    std::vector<Request> requests;
    bool taskbar = true;
    std::deque<bool> results;
    DWORD failure = ERROR_TIMEOUT;

private:
    std::uint16_t version_;
};

/// A hidden top-level window as the icon's owner, and a picture.
class TrayIconTest : public testing::Test {
protected:
    void SetUp() override {
        // STATIC is a class the system registers itself, so no class has to be set up for the
        // owner. The icon's callback window is created as owned by this one.
        owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner, nullptr);
        picture = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        ASSERT_NE(picture, nullptr);
    }
    // The icons are locals of the test bodies, so their callback windows are gone before this
    // destroys the window that owns them.
    void TearDown() override { DestroyWindow(owner); }

    /// The shell's callback message for `icon`, as the shell sends it.
    static void notify(Win32TrayIcon& icon, UINT notification, WPARAM id = 0) {
        // SendMessageW calls the window procedure directly on this thread, so the handlers have
        // run when it returns. An id of 0 stands for the icon's own and cannot be sent as such.
        SendMessageW(icon.CallbackWindow(), kTrayCallbackMessage, id == 0 ? icon.IconID() : id, notification);
    }

    HWND owner = nullptr;
    HICON picture = nullptr;
};

TEST_F(TrayIconTest, AddSendsTheRecordWithCallbackWindowMessageAndTip) {
    // The icon keeps a reference to the shell, so the shell is declared first, here and in the
    // other cases, and outlives it.
    RecordingShell shell;
    Win32TrayIcon icon(owner, shell);
    icon.SetVisible(true);
    EXPECT_FALSE(icon.Visible()) << "an icon without a picture stays invisible";
    EXPECT_TRUE(shell.requests.empty());

    icon.SetIcon(picture);
    icon.SetTipHelp("停止 - PC - ヴェクサ");
    EXPECT_TRUE(shell.requests.empty()) << "nothing is sent while the icon is absent";
    icon.SetVisible(true);
    ASSERT_EQ(shell.requests.size(), 1U);
    const Request& add = shell.requests[0];
    EXPECT_EQ(add.message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(add.data.cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_EQ(add.data.hWnd, icon.CallbackWindow());
    EXPECT_EQ(add.data.uID, icon.IconID());
    // Written as a number, so a change of kTrayCallbackMessage fails here instead of passing
    // unnoticed.
    EXPECT_EQ(add.data.uCallbackMessage, 0x4C8U);
    EXPECT_EQ(add.data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(add.data.hIcon, picture);
    EXPECT_EQ(std::wstring(add.data.szTip), L"停止 - PC - ヴェクサ");
    EXPECT_TRUE(icon.InTray());

    // Hiding keeps the icon with the shell, hidden by state; showing again sends no add.
    icon.SetVisible(false);
    icon.SetVisible(true);
    ASSERT_EQ(shell.requests.size(), 3U);
    for (int i : {1, 2}) {
        EXPECT_EQ(shell.requests[i].message, static_cast<DWORD>(NIM_MODIFY));
        EXPECT_EQ(shell.requests[i].data.uFlags, static_cast<UINT>(NIF_STATE));
        // The mask names both bits, so each of these requests sets the hidden and the shared bit
        // to what dwState holds: NIS_HIDDEN alone when hiding, 0 when showing.
        EXPECT_EQ(shell.requests[i].data.dwStateMask, static_cast<DWORD>(NIS_HIDDEN | NIS_SHAREDICON));
    }
    EXPECT_EQ(shell.requests[1].data.dwState, static_cast<DWORD>(NIS_HIDDEN));
    EXPECT_EQ(shell.requests[2].data.dwState, 0U);

    // A new tip is one modify.
    icon.SetTipHelp("実行中");
    ASSERT_EQ(shell.requests.size(), 4U);
    EXPECT_EQ(shell.requests[3].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(shell.requests[3].data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(std::wstring(shell.requests[3].data.szTip), L"実行中");
}

TEST_F(TrayIconTest, TextsAreCutInUtf16UnitsWithoutSplittingAPair) {
    struct Row {
        std::wstring text;
        std::size_t limit;
        std::wstring kept;
    };
    const std::wstring pair = L"\U0001F4F7"; // two units
    // The second row has 126 + 2 = 128 units: a cut at 127 would end on the pair's first half, so
    // one more unit goes and 126 stay. The third has 125 + 2 = 127 and is kept whole. The fourth
    // has 62 + 2 = 64 against 63 and loses the pair.
    const std::vector<Row> rows = {
        {std::wstring(130, L'a'), 127, std::wstring(127, L'a')},
        {std::wstring(126, L'a') + pair, 127, std::wstring(126, L'a')},
        {std::wstring(125, L'a') + pair, 127, std::wstring(125, L'a') + pair},
        {std::wstring(62, L'表') + pair, 63, std::wstring(62, L'表')},
        {L"", 63, L""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(std::wstring(utf16Prefix(row.text, row.limit)), row.kept) << row.text.size();
    }

    RecordingShell shell;
    Win32TrayIcon icon(owner, shell);
    icon.SetIcon(picture);
    icon.SetVisible(true);
    // The 200 letters are cut when set, as TipHelp() shows, not just when copied to szTip. ASCII
    // takes one byte and one unit per letter, so both hold kTipMaxBytes letters.
    icon.SetTipHelp(std::string(200, 'x'));
    EXPECT_EQ(icon.TipHelp().size(), notify_icon_layout::kTipMaxBytes);
    EXPECT_EQ(std::wstring(shell.requests.back().data.szTip),
              std::wstring(notify_icon_layout::kTipMaxBytes, L'x'));
}

TEST_F(TrayIconTest, ShowBalloonRemovesTheOldOneThenShowsTheNew) {
    RecordingShell shell;
    Win32TrayIcon icon(owner, shell);
    icon.SetIcon(picture);
    // Not visible yet: there is no balloon to remove, and the balloon makes the icon visible first.
    icon.ShowBalloon(TBalloonInfoIconFlag::biifInfo, std::string(70, 't'), "", 10);
    ASSERT_EQ(shell.requests.size(), 2U);
    EXPECT_EQ(shell.requests[0].message, static_cast<DWORD>(NIM_ADD));
    const NOTIFYICONDATAW& show = shell.requests[1].data;
    EXPECT_EQ(shell.requests[1].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(show.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_INFO));
    EXPECT_EQ(show.uTimeout, 10000U);
    EXPECT_EQ(show.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
    EXPECT_EQ(std::wstring(show.szInfoTitle), std::wstring(63, L't'));
    EXPECT_EQ(std::wstring(show.szInfo), L" ") << "an empty text is sent as one space";

    // On a shown icon the old balloon goes first.
    icon.ShowBalloon(TBalloonInfoIconFlag::biifWarning, "ヴェクサ",
                     "開始できません。\n" + std::string(300, 'e'), 10);
    // Two requests more: index 2 clears the old balloon with an empty text and title, index 3
    // shows the new one. The single space sent above for an empty text keeps that case apart from
    // this removal.
    ASSERT_EQ(shell.requests.size(), 4U);
    const NOTIFYICONDATAW& hide = shell.requests[2].data;
    EXPECT_EQ(hide.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_INFO));
    EXPECT_EQ(std::wstring(hide.szInfo), L"");
    EXPECT_EQ(std::wstring(hide.szInfoTitle), L"");
    EXPECT_EQ(shell.requests.back().data.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
    // At most 255 bytes of UTF-8: the 25 of the first line and 230 of the rest.
    EXPECT_EQ(std::wstring(shell.requests.back().data.szInfo),
              L"開始できません。\n" + std::wstring(230, L'e'));

    // A refused balloon raises the balloon text.
    shell.results = {false};
    try {
        // With one false in `results`, this modify is the one refused. ADD_FAILURE() catches the
        // case where no exception comes, which the catch block alone would let pass.
        icon.HideBalloon();
        ADD_FAILURE() << "a refused balloon request raised nothing";
    } catch (const ENotifyIconError& error) {
        EXPECT_STREQ(error.what(), notify_icon_messages::kCannotSwitchBalloon);
    }
}

TEST_F(TrayIconTest, TimedOutAddIsRetried) {
    struct Row {
        std::deque<bool> results;
        DWORD failure;
        bool added;
        std::size_t requests;
    };
    // Each row gives the answers in the order the requests ask for them: add, probe, then further
    // adds. The count of requests shows where the trying stopped.
    const std::vector<Row> rows = {
        {{false, true}, ERROR_TIMEOUT, true, 2},               // the probe finds it after all
        {{false, false, true}, ERROR_TIMEOUT, true, 3},        // the second add works
        {std::deque<bool>(7, false), ERROR_TIMEOUT, false, 7}, // six adds and one probe
        {{false}, ERROR_ACCESS_DENIED, false, 1},              // another error: no retry
    };
    for (const Row& row : rows) {
        RecordingShell shell;
        shell.results = row.results;
        // The fake reports a taskbar as present throughout; without one a failed add would be held
        // as a success and no row could raise.
        shell.failure = row.failure;
        Win32TrayIcon icon(owner, shell);
        icon.SetIcon(picture);
        bool raised = false;
        try {
            icon.SetVisible(true);
        } catch (const ENotifyIconError& error) {
            raised = true;
            EXPECT_STREQ(error.what(), notify_icon_messages::kCannotRegister);
        }
        EXPECT_EQ(raised, !row.added);
        EXPECT_EQ(icon.InTray(), row.added);
        EXPECT_EQ(shell.requests.size(), row.requests);
    }
}

TEST_F(TrayIconTest, CallbackMessagesBecomeEvents) {
    RecordingShell shell;
    Win32TrayIcon icon(owner, shell);
    icon.SetIcon(picture);
    icon.SetVisible(true);
    const HMENU menu = CreatePopupMenu();
    icon.RBPopupMenu = menu;
    std::vector<std::string> events;
    std::vector<HMENU> menus;
    // Replaces the default, which would open a real menu and wait there until someone closed it.
    icon.popupMenu = [&](HMENU opened, int, int) { menus.push_back(opened); };
    icon.OnDblClick = [&] { events.push_back("dblclick"); };
    icon.OnBalloonClick = [&] { events.push_back("balloon click"); };
    icon.OnBalloonTimeout = [&] { events.push_back("balloon timeout"); };
    icon.OnMouseUp = [&](TrayButton button, int, int) {
        events.push_back(button == TrayButton::Right ? "right up" : "other up");
    };

    notify(icon, WM_LBUTTONDOWN);
    notify(icon, WM_LBUTTONDBLCLK);
    notify(icon, WM_RBUTTONDOWN);
    notify(icon, WM_RBUTTONUP);
    notify(icon, WM_RBUTTONDBLCLK);
    notify(icon, NIN_BALLOONUSERCLICK);
    notify(icon, NIN_BALLOONTIMEOUT);
    notify(icon, WM_LBUTTONDBLCLK, icon.IconID() + 7); // no such icon
    icon.SetEnabled(false);
    notify(icon, WM_LBUTTONDBLCLK);
    notify(icon, WM_RBUTTONDOWN);

    EXPECT_EQ(events, (std::vector<std::string>{"dblclick", "right up", "balloon click", "balloon timeout"}));
    EXPECT_EQ(menus, std::vector<HMENU>{menu});
    DestroyMenu(menu);
}

TEST_F(TrayIconTest, SingleClickWaitsForTheDoubleClickTime) {
    RecordingShell shell;
    Win32TrayIcon icon(owner, shell);
    icon.SetIcon(picture);
    icon.SetVisible(true);
    int clicks = 0;
    icon.OnClick = [&] { ++clicks; };
    notify(icon, WM_LBUTTONDOWN);
    notify(icon, WM_LBUTTONUP);
    EXPECT_EQ(clicks, 0) << "a single click waits for its confirmation";

    const DWORD started = GetTickCount();
    MSG message;
    // The timer's message arrives on this thread's queue, and dispatching it is what runs OnClick.
    // The unsigned subtraction stays right when the tick count wraps, and the 5000 ms end a loop
    // that gets other messages but no click.
    while (clicks == 0 && GetTickCount() - started < 5000) {
        if (GetMessageW(&message, nullptr, 0, 0) > 0) {
            DispatchMessageW(&message);
        }
    }
    EXPECT_EQ(clicks, 1);
    // The 20 ms allow for the coarse steps of GetTickCount() and for the timer having started
    // shortly before `started` was read.
    EXPECT_GE(GetTickCount() - started + 20, GetDoubleClickTime());

    // A double click: the second release ends it, and no click follows.
    notify(icon, WM_LBUTTONDOWN);
    notify(icon, WM_LBUTTONUP);
    notify(icon, WM_LBUTTONDBLCLK);
    notify(icon, WM_LBUTTONUP);
    // The first release's wait still runs; its end finds no pending click.
    const DWORD again = GetTickCount();
    // This must run longer than the click wait, or a late click would go unseen. GetMessageW would
    // not do here: with the timer stopped it could block for good, so the queue is polled and the
    // thread sleeps up to 20 ms between looks.
    while (GetTickCount() - again < GetDoubleClickTime() + 200) {
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }
    EXPECT_EQ(clicks, 1);
}

TEST_F(TrayIconTest, TaskbarCreatedAddsTheIconAgain) {
    RecordingShell shell;
    Win32TrayIcon icon(owner, shell);
    icon.SetIcon(picture);
    icon.SetVisible(true);
    // RegisterWindowMessageW gives the same number for the same string, so this is the very
    // message the icon registered. The taskbar sends it after a restart, when the icons it held
    // are lost.
    SendMessageW(icon.CallbackWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ASSERT_EQ(shell.requests.size(), 2U);
    EXPECT_EQ(shell.requests[1].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_TRUE(icon.InTray());
}

TEST_F(TrayIconTest, AnIconAddedBeforeTheTaskbarWaitsForIt) {
    RecordingShell shell;
    shell.taskbar = false;
    shell.results = {false};
    // The error is not a timeout, so the add is tried once; with the taskbar absent it is then
    // held.
    shell.failure = ERROR_FILE_NOT_FOUND;
    Win32TrayIcon icon(owner, shell);
    int placed = 0;
    icon.OnPlaced = [&] { ++placed; };
    icon.SetIcon(picture);
    ASSERT_NO_THROW(icon.SetVisible(true)) << "no taskbar yet: the add is held, not refused";
    EXPECT_TRUE(icon.WaitingForArea());
    EXPECT_FALSE(icon.InArea());
    icon.SetTipHelp("実行中");
    // The one request is the refused add itself. The tip stays with the icon and travels with the
    // later add.
    EXPECT_EQ(shell.requests.size(), 1U) << "nothing reaches the shell while no taskbar runs";

    // The taskbar comes and says so to every top-level window.
    shell.taskbar = true;
    DWORD_PTR answer = 0;
    // A broadcast, not a message to CallbackWindow(), so the case also shows that the callback
    // window is one that broadcasts reach. Other windows get it too, hence the timeout and the
    // flag that gives up on hung ones.
    SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG,
                        5000, &answer);
    ASSERT_GE(shell.requests.size(), 2U);
    EXPECT_EQ(shell.requests.back().message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(std::wstring(shell.requests.back().data.szTip), L"実行中") << "the values set meanwhile";
    EXPECT_EQ(placed, 1);
    EXPECT_TRUE(icon.InArea());
    EXPECT_FALSE(icon.WaitingForArea());
}

TEST_F(TrayIconTest, FailuresInTheWindowProcedureBecomeTheIconsReport) {
    RecordingShell shell;
    shell.failure = ERROR_ACCESS_DENIED;
    Win32TrayIcon icon(owner, shell);
    std::vector<std::string> reports;
    icon.OnFailure = [&](const std::string& message) { reports.push_back(message); };
    icon.SetIcon(picture);
    icon.SetVisible(true);

    // A new taskbar that refuses the icon.
    shell.results = {false};
    // The exception must not cross the window procedure: SendMessageW returns normally and the
    // failure arrives in `reports`.
    SendMessageW(icon.CallbackWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_FALSE(icon.InTray());
    // An event handler that fails.
    icon.OnDblClick = [] { throw ENotifyIconError(notify_icon_messages::kCannotSwitchIcon); };
    notify(icon, WM_LBUTTONDBLCLK);
    // One that throws something without a message reads as a refused registration.
    icon.OnDblClick = [] { throw 42; };
    notify(icon, WM_LBUTTONDBLCLK);
    // The end of a single-click wait whose handler fails.
    icon.OnClick = [] { throw std::runtime_error("click"); };
    icon.SetEnabled(false); // drops the click the double click left pending
    icon.SetEnabled(true);
    // This release starts a new click wait; the WM_TIMER sent next, with the wait's timer number
    // 1, ends it at once, and its handling also stops the real timer.
    notify(icon, WM_LBUTTONUP);
    SendMessageW(icon.CallbackWindow(), WM_TIMER, 1, 0);

    EXPECT_EQ(reports, (std::vector<std::string>{notify_icon_messages::kCannotRegister,
                                                 notify_icon_messages::kCannotSwitchIcon,
                                                 notify_icon_messages::kCannotRegister, "click"}));
    // The next taskbar takes it again.
    SendMessageW(icon.CallbackWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // The refusal left the icon wanted though absent, so this add needs no new SetVisible().
    EXPECT_TRUE(icon.InTray());
}

TEST_F(TrayIconTest, WinesShellTakesTheIcon) {
    // The real service, so nothing is recorded: the case can check just the lack of exceptions and
    // the icon's own state.
    Win32NotifyIconShell shell;
    EXPECT_GE(shell.shellVersion(), 5) << "shell32.dll's version";
    {
        Win32TrayIcon icon(owner, shell);
        icon.SetIcon(picture);
        icon.SetTipHelp("実行中 - PC - ヴェクサ");
        ASSERT_NO_THROW(icon.SetVisible(true));
        EXPECT_TRUE(icon.InTray());
        EXPECT_NO_THROW(
            icon.ShowBalloon(TBalloonInfoIconFlag::biifInfo, "ヴェクサ", "PC - 開始されました。", 10));
        EXPECT_NO_THROW(icon.HideBalloon());
    }
}

} // namespace
} // namespace vexa
