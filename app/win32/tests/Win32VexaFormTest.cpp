// The Windows main window, found by its controls' identifiers and classes: layout, captions,
// enabled states in both service states, the accelerators, the port field's rules, the message
// boxes (through a recording message box) and the notification-area icon (through a recording
// shell), with the capture service on the test-pattern screen.
#include "Win32VexaForm.h"

#include "BusyPort.h"
#include "Eventually.h"
#include "FormLayout.h"
#include "NotifyIconError.h"
#include "OwnExecutable.h"
#include "Win32FormBindings.h"
#include "Win32FormIds.h"
#include "Win32FormWait.h"
#include "WindowsText.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vexa {
namespace {

namespace ids = win32_ids;

struct Request {
    DWORD message;
    NOTIFYICONDATAW data;
};

class RecordingShell : public Win32NotifyIconShell {
public:
    bool notifyIcon(DWORD message, const NOTIFYICONDATAW& data) override {
        requests.push_back({message, data});
        return message != NIM_ADD || taskbar;
    }
    DWORD lastError() const override { return 0; }
    std::uint16_t shellVersion() const override { return 6; }
    bool taskbarPresent() const override { return taskbar; }

    /// False: no taskbar runs yet, and adds fail.
    bool taskbar = true;

    /// The last balloon shown (a modify with a balloon text).
    const NOTIFYICONDATAW* lastBalloon() const {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if ((it->data.uFlags & NIF_INFO) != 0 && it->data.szInfo[0] != L'\0') {
                return &it->data;
            }
        }
        return nullptr;
    }

    std::vector<Request> requests;
};

struct Box {
    std::wstring text;
    std::wstring caption;
    UINT style;
};

/// A window with a recording shell and message box; `answers` are the buttons the boxes return.
class FormTest : public ::testing::Test {
protected:
    /// With `realBoxes` the window shows the system's message boxes instead of recording them.
    std::unique_ptr<Win32VexaForm> make(std::vector<std::string> arguments, bool realBoxes = false) {
        Win32FormPlatform platform;
        platform.services.arguments = std::move(arguments);
        platform.services.computerName = [] { return std::string("TESTPC"); };
        platform.services.executablePath = ownExecutablePath();
        platform.services.captureEnvironment = [] {
            return CaptureEnvironment::fromSystem({"test-pattern", "", "", {}});
        };
        platform.services.startWait = startWin32FormWait;
        platform.services.trayAreaWait = trayAreaWait;
        platform.shell = &shell;
        platform.messageBox = [this](HWND, const std::wstring& text, const std::wstring& caption,
                                     UINT style) {
            boxes.push_back({text, caption, style});
            if (answers.empty()) {
                return IDOK;
            }
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        };
        if (realBoxes) {
            platform.messageBox = nullptr;
        }
        return std::make_unique<Win32VexaForm>(std::move(platform));
    }

    /// Dispatches what is queued, as the message loop does; true when the loop was told to end.
    static bool pump(Win32VexaForm& form) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                return true;
            }
            if (!form.PreTranslate(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return false;
    }

    /// Alt with `key`, as the keyboard delivers it to the focused control.
    static bool pressAlt(Win32VexaForm& form, WPARAM key) {
        HWND target = GetFocus() != nullptr ? GetFocus() : form.Handle();
        PostMessageW(target, WM_SYSKEYDOWN, key, 1 | (1 << 29));
        return pump(form);
    }

    static std::wstring text(HWND window) {
        wchar_t buffer[512] = {};
        GetWindowTextW(window, buffer, 512);
        return buffer;
    }

    static std::wstring className(HWND window) {
        wchar_t buffer[64] = {};
        GetClassNameW(window, buffer, 64);
        return buffer;
    }

    /// Dispatches messages until `done` or, failing that, for at most five seconds.
    static void pumpUntil(Win32VexaForm& form, const std::function<bool()>& done) {
        const DWORD started = GetTickCount();
        while (!done() && GetTickCount() - started < 5000) {
            pump(form);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }

    static bool menuEnabled(HMENU menu, int id) {
        return (GetMenuState(menu, static_cast<UINT>(id), MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
    }

    /// The service state as every control shows it: true running, false stopped; fails the test
    /// for a control that disagrees.
    /// `onPickedPort`: running on the port the system picked (port 0 asked for), which the tooltip
    /// then names.
    static void expectState(Win32VexaForm& form, bool running, bool onPickedPort = false) {
        const HWND port = form.Control(ids::txtPort);
        EXPECT_EQ(IsWindowEnabled(port) != FALSE, !running);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(port, ids::txtPortUpDown)) != FALSE, !running);
        EXPECT_EQ((GetWindowLongW(form.Control(ids::imgStart), GWL_STYLE) & WS_VISIBLE) != 0, running);
        EXPECT_EQ((GetWindowLongW(form.Control(ids::imgStop), GWL_STYLE) & WS_VISIBLE) != 0, !running);
        EXPECT_EQ(IsWindowEnabled(form.Control(ids::cmdStart)) != FALSE, !running);
        EXPECT_EQ(IsWindowEnabled(form.Control(ids::cmdStop)) != FALSE, running);
        EXPECT_NE(IsWindowEnabled(form.Control(ids::cmdClose)), FALSE);
        EXPECT_EQ(menuEnabled(form.PopupMenu1(), ids::mnuStart), !running);
        EXPECT_EQ(menuEnabled(form.PopupMenu1(), ids::mnuStop), running);
        EXPECT_TRUE(menuEnabled(form.PopupMenu1(), ids::mnuOpen));
        EXPECT_TRUE(menuEnabled(form.PopupMenu1(), ids::mnuExit));
        const std::string picked = onPickedPort ? " - ポート番号 " + utf8FromWide(text(port)) : "";
        EXPECT_EQ(form.TrayIcon1().TipHelp(),
                  running ? "実行中 - TESTPC - ヴェクサ" + picked : "停止 - TESTPC - ヴェクサ");
        EXPECT_EQ(form.Form().Server() != nullptr && form.Form().Server()->Active(), running);
    }

    RecordingShell shell;
    std::chrono::milliseconds trayAreaWait = kTrayAreaWait;
    std::vector<Box> boxes;
    std::deque<int> answers;
};

TEST_F(FormTest, LayoutCaptionsAndTheStoppedStateAfterCreation) {
    auto form = make({});
    const HWND window = form->Handle();
    EXPECT_EQ(FindWindowW(L"TfrmVexaForm", nullptr), window);
    EXPECT_EQ(text(window), L"ヴェクサ");
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_NE(style & WS_SYSMENU, 0);
    EXPECT_NE(style & WS_MINIMIZEBOX, 0);
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_FALSE(IsWindowVisible(window)) << "the window shows only when the message loop starts";

    const double scale = form->Scale();
    const auto px = [scale](int value) { return static_cast<LONG>(value * scale + 0.5); };
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, px(form_layout::kClientWidth));
    EXPECT_EQ(client.bottom, px(form_layout::kClientHeight));

    // Every control of the stored layout, of its kind's class, in its place at the screen's scale.
    const auto kindClass = [](form_layout::ControlKind kind) {
        switch (kind) {
        case form_layout::ControlKind::SpinEdit:
            return L"Edit";
        case form_layout::ControlKind::Button:
            return L"Button";
        case form_layout::ControlKind::Label:
        case form_layout::ControlKind::Picture:
            break;
        }
        return L"Static";
    };
    // Texts the creation changed from the designed ones, and the button that takes its action's.
    const std::map<std::string_view, std::wstring> shownTexts{
        {"lblServer", L"TESTPC"},
        {"lblInfo", L"Vexa Version 1.0.0\r\n\r\nCopyright © 2026 Vexa developers"},
        {"cmdClose", L"終了(&X)"},
    };
    for (const form_layout::ControlLayout& layout : form_layout::kControls) {
        const std::string name(layout.name);
        const HWND control = form->Control(ids::controlId(layout.name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(_wcsicmp(className(control).c_str(), kindClass(layout.kind)), 0)
            << name << " " << className(control);
        const auto shownText = shownTexts.find(layout.name);
        EXPECT_EQ(text(control),
                  shownText != shownTexts.end() ? shownText->second : wideFromUtf8(layout.text))
            << name;
        RECT frame{};
        GetWindowRect(control, &frame);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&frame), 2);
        EXPECT_EQ(frame.left, px(layout.left)) << name;
        EXPECT_EQ(frame.top, px(layout.top)) << name;
        if (!layout.fitsText) {
            EXPECT_EQ(frame.right - frame.left, px(layout.width)) << name;
            EXPECT_EQ(frame.bottom - frame.top, px(layout.height)) << name;
        } else {
            EXPECT_GT(frame.right - frame.left, 0) << name;
        }
    }
    EXPECT_EQ(className(GetDlgItem(form->Control(ids::txtPort), ids::txtPortUpDown)), UPDOWN_CLASSW);
    EXPECT_EQ(SendMessageW(form->Control(ids::txtPort), EM_GETLIMITTEXT, 0, 0), 5);
    EXPECT_EQ(text(form->Control(ids::lblInfo)),
              L"Vexa Version 1.0.0\r\n\r\nCopyright © 2026 Vexa developers");

    // Tab order: the port field, then the three buttons.
    std::vector<int> tabOrder;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) != 0) {
            tabOrder.push_back(GetDlgCtrlID(child));
        }
    }
    EXPECT_EQ(tabOrder, (std::vector<int>{ids::txtPort, ids::cmdStart, ids::cmdStop, ids::cmdClose}));

    // Every control uses the window's font: the designed face unless "メイリオ" is installed.
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form->Control(ids::cmdStart), WM_GETFONT, 0, 0)),
               sizeof(font), &font);
    const std::wstring face = font.lfFaceName;
    EXPECT_TRUE(face == L"ＭＳ Ｐゴシック" || face == L"メイリオ") << utf8FromWide(face);
    EXPECT_EQ(font.lfHeight, -px(12));

    // The popup menu: captions with the computer name, the bold default item.
    const HMENU menu = form->PopupMenu1();
    wchar_t item[128] = {};
    const std::vector<std::pair<int, std::wstring>> items = {
        {ids::mnuOpen, L"開く(&M)"},
        {ids::mnuStop, L"TESTPC - 停止(&P)"},
        {ids::mnuStart, L"TESTPC - 開始(&S)"},
        {ids::mnuExit, L"終了(&X)"},
    };
    for (const auto& [id, caption] : items) {
        GetMenuStringW(menu, static_cast<UINT>(id), item, 128, MF_BYCOMMAND);
        EXPECT_EQ(std::wstring(item), caption);
    }
    EXPECT_EQ(GetMenuItemCount(menu), 6);
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), static_cast<UINT>(ids::mnuOpen));

    expectState(*form, false);
    ASSERT_FALSE(shell.requests.empty());
    EXPECT_EQ(shell.requests.front().message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(std::wstring(shell.requests.front().data.szTip), L"停止 - TESTPC - ヴェクサ");
    EXPECT_TRUE(boxes.empty());
}

// Run at 96, 120 and 144 dots per inch (ctest runs it once per setting): "65535" shows whole
// in the designed field, beside the arrows, in the font the field draws with.
TEST_F(FormTest, TheWidestPortShowsWholeBesideTheArrows) {
    auto form = make({});
    const HWND port = form->Control(ids::txtPort);
    SetWindowTextW(port, L"65535");
    SendMessageW(port, EM_SETSEL, 5, 5); // the caret after the last digit, as after typing it
    LOGFONTW font{};
    const auto portFont = reinterpret_cast<HFONT>(SendMessageW(port, WM_GETFONT, 0, 0));
    GetObjectW(portFont, sizeof(font), &font);
    const HDC context = GetDC(port);
    const HGDIOBJ old = SelectObject(context, portFont);
    SIZE extent{};
    GetTextExtentPoint32W(context, L"65535", 5, &extent);
    SelectObject(context, old);
    ReleaseDC(port, context);
    RECT client{};
    GetClientRect(port, &client);
    RECT arrows{};
    GetWindowRect(GetDlgItem(port, ids::txtPortUpDown), &arrows);
    MapWindowPoints(nullptr, port, reinterpret_cast<POINT*>(&arrows), 2);
    const auto margins = static_cast<DWORD>(SendMessageW(port, EM_GETMARGINS, 0, 0));
    const std::string where = std::to_string(static_cast<int>(form->Scale() * 96 + 0.5)) + " dpi, " +
                              utf8FromWide(font.lfFaceName) + " " + std::to_string(-font.lfHeight) +
                              " px: " + std::to_string(LOWORD(margins)) + " + " + std::to_string(extent.cx) +
                              " + " + std::to_string(HIWORD(margins)) + " of " + std::to_string(client.right);
    RecordProperty("port_field", where);
    EXPECT_LE(LOWORD(margins) + extent.cx, client.right - HIWORD(margins)) << where;
    EXPECT_LE(client.right - HIWORD(margins), arrows.left + 1) << where << ": the text runs under the arrows";
    // Nothing scrolled out of sight: the first digit sits at the left margin, the last before the arrows.
    const auto first = static_cast<short>(LOWORD(SendMessageW(port, EM_POSFROMCHAR, 0, 0)));
    EXPECT_GE(first, static_cast<short>(LOWORD(margins))) << where << ": the field scrolled";
    EXPECT_LE(first + extent.cx, arrows.left) << where << ": the last digit is under the arrows";
    // The designed layout is kept: the field's size (its place is checked above), the window's face.
    RECT frame{};
    GetWindowRect(port, &frame);
    EXPECT_EQ(frame.right - frame.left, static_cast<LONG>(57 * form->Scale() + 0.5)) << where;
    LOGFONTW windowFont{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form->Control(ids::cmdStart), WM_GETFONT, 0, 0)),
               sizeof(windowFont), &windowFont);
    EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(windowFont.lfFaceName)) << where;
}

TEST_F(FormTest, StartAndStopThroughButtonsAndAccelerators) {
    auto form = make({"/p:0"});
    form->Form().ShowAtStartUp();
    ASSERT_TRUE(IsWindowVisible(form->Handle()));
    pump(*form);

    SendMessageW(form->Control(ids::cmdStart), BM_CLICK, 0, 0);
    pump(*form);
    expectState(*form, true, true);
    EXPECT_NE(text(form->Control(ids::txtPort)), L"0") << "port 0: the field shows the port picked";
    EXPECT_EQ(GetFocus(), form->Control(ids::cmdStop));
    const NOTIFYICONDATAW* balloon = shell.lastBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(std::wstring(balloon->szInfoTitle), L"ヴェクサ");
    EXPECT_EQ(std::wstring(balloon->szInfo),
              L"TESTPC - 開始されました。\nポート番号 " + text(form->Control(ids::txtPort)));
    EXPECT_EQ(balloon->dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
    EXPECT_EQ(balloon->uTimeout, 10000U);

    // Alt+P stops, Alt+S starts, Alt+S again does nothing while running.
    EXPECT_FALSE(pressAlt(*form, 'P'));
    expectState(*form, false);
    EXPECT_EQ(GetFocus(), form->Control(ids::cmdStart));
    EXPECT_FALSE(pressAlt(*form, 'S'));
    expectState(*form, true);
    EXPECT_FALSE(pressAlt(*form, 'S'));
    expectState(*form, true);

    // The popup menu's Stop item.
    SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(ids::mnuStop, 0), 0);
    expectState(*form, false);

    // Alt+X asks first; キャンセル changes nothing.
    answers = {IDCANCEL};
    EXPECT_FALSE(pressAlt(*form, 'X'));
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, L"終了します。");
    EXPECT_EQ(boxes[0].caption, L"情報");
    EXPECT_EQ(boxes[0].style & (MB_ICONMASK | MB_TYPEMASK),
              static_cast<UINT>(MB_ICONINFORMATION | MB_OKCANCEL));
    EXPECT_TRUE(IsWindowVisible(form->Handle()));

    // Exit confirmed while running: the service stops and the loop is told to end.
    SendMessageW(form->Control(ids::cmdStart), BM_CLICK, 0, 0);
    expectState(*form, true);
    SendMessageW(form->Control(ids::cmdClose), BM_CLICK, 0, 0);
    EXPECT_TRUE(pump(*form));
    expectState(*form, false);
    EXPECT_EQ(boxes.size(), 2U);
}

// Which report a failed start or a bad argument gets is the logic's (WindowLogicTest); here each
// kind of report maps to its box: caption, icon and buttons.
TEST_F(FormTest, AWarningAndTheErrorReportMapToTheirBoxes) {
    const testing::BusyPort busy;
    {
        auto form = make({"/p:" + std::to_string(busy.port())});
        form->Form().ShowAtStartUp();
        SendMessageW(form->Control(ids::cmdStart), BM_CLICK, 0, 0);
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_EQ(boxes[0].caption, L"警告");
        EXPECT_EQ(boxes[0].text.rfind(L"開始できません。\n", 0), 0U) << utf8FromWide(boxes[0].text);
        EXPECT_EQ(boxes[0].style & (MB_ICONMASK | MB_TYPEMASK), static_cast<UINT>(MB_ICONWARNING | MB_OK));
    }
    boxes.clear();
    auto form = make({"/p:abc"});
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, L"'abc' は整数ではありません.");
    EXPECT_EQ(boxes[0].caption, L"ヴェクサ");
    EXPECT_EQ(boxes[0].style & (MB_ICONMASK | MB_TYPEMASK), static_cast<UINT>(MB_ICONERROR | MB_OK));
}

// Started before the taskbar, as at login: "/p:" and "/s" are carried out, and the window waits for
// the taskbar instead of reporting a missing icon.
TEST_F(FormTest, ATaskbarThatComesLateIsWaitedFor) {
    shell.taskbar = false;
    auto form = make({"/p:0", "/s"});
    EXPECT_TRUE(boxes.empty()) << "no error while the taskbar may still come";
    EXPECT_TRUE(form->Form().WaitingForTrayArea());
    expectState(*form, true, true);
    form->Form().ShowAtStartUp();
    EXPECT_FALSE(IsWindowVisible(form->Handle())) << "hidden: the icon comes with the taskbar";

    shell.taskbar = true;
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG,
                        5000, &answer);
    EXPECT_FALSE(form->Form().WaitingForTrayArea());
    EXPECT_TRUE(form->TrayIcon1().InArea());
    EXPECT_EQ(shell.requests.back().message, static_cast<DWORD>(NIM_ADD));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
}

TEST_F(FormTest, ATaskbarThatNeverComesIsReportedAfterTheWait) {
    shell.taskbar = false;
    trayAreaWait = std::chrono::milliseconds(50);
    auto form = make({"/p:0", "/s"});
    form->Form().ShowAtStartUp();
    EXPECT_TRUE(boxes.empty());
    pumpUntil(*form, [&] { return !boxes.empty(); });
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text.rfind(L"タスクトレイにアイコンを登録できません。", 0), 0U);
    EXPECT_EQ(boxes[0].caption, L"ヴェクサ");
    EXPECT_TRUE(IsWindowVisible(form->Handle())) << "reachable without the icon";
    expectState(*form, true, true);
}

TEST_F(FormTest, PortFieldKeepsItsRules) {
    auto form = make({});
    form->Form().ShowAtStartUp();
    const HWND port = form->Control(ids::txtPort);
    const HWND arrows = GetDlgItem(port, ids::txtPortUpDown);
    SetFocus(port);
    RECT box{};
    GetClientRect(arrows, &box);
    const auto clickArrow = [&](bool up) {
        const LPARAM at = MAKELPARAM(box.right / 2, up ? box.bottom / 4 : box.bottom * 3 / 4);
        SendMessageW(arrows, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(arrows, WM_LBUTTONUP, 0, at);
        pump(*form);
    };

    // Typing: a letter is refused, digits are taken.
    SetWindowTextW(port, L"");
    for (const wchar_t c : std::wstring(L"9a9x999")) {
        SendMessageW(port, WM_CHAR, c, 1);
    }
    EXPECT_EQ(text(port), L"99999");
    // Leaving the field brings it into range.
    SetFocus(form->Control(ids::cmdStart));
    EXPECT_EQ(text(port), L"65535");
    clickArrow(true);
    EXPECT_EQ(text(port), L"65535");
    clickArrow(false);
    EXPECT_EQ(text(port), L"65534");
    SendMessageW(port, WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(text(port), L"65535");
    SetWindowTextW(port, L"0");
    SendMessageW(port, WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(text(port), L"0");
    // A text that is no number becomes 0 on the key's release.
    SetWindowTextW(port, L"-");
    SendMessageW(port, WM_KEYUP, '5', 1u | (1u << 30) | (1u << 31));
    EXPECT_EQ(text(port), L"0");
}

TEST_F(FormTest, CloseHidesTheNotificationAreaBringsItBack) {
    auto form = make({});
    form->Form().ShowAtStartUp();
    pump(*form);
    const HWND window = form->Handle();
    std::vector<HMENU> menus;
    form->TrayIcon1().popupMenu = [&](HMENU menu, int, int) { menus.push_back(menu); };

    // Every close request hides the window; the icon stays.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(pump(*form));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(form->TrayIcon1().InTray());

    // A double click on the icon opens the window in its normal state.
    const HWND callback = form->TrayIcon1().CallbackWindow();
    const WPARAM id = form->TrayIcon1().IconID();
    SendMessageW(callback, kTrayCallbackMessage, id, WM_LBUTTONDOWN);
    SendMessageW(callback, kTrayCallbackMessage, id, WM_LBUTTONUP);
    SendMessageW(callback, kTrayCallbackMessage, id, WM_LBUTTONDBLCLK);
    pump(*form);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(IsIconic(window));

    // Minimising hides too; the right button opens the popup menu.
    SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    pump(*form);
    EXPECT_FALSE(IsWindowVisible(window));
    SendMessageW(callback, kTrayCallbackMessage, id, WM_RBUTTONDOWN);
    EXPECT_EQ(menus, std::vector<HMENU>{form->PopupMenu1()});
    // The menu's default item opens the window.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(ids::mnuOpen, 0), 0);
    pump(*form);
    EXPECT_TRUE(IsWindowVisible(window));

    // The end of the session is never refused: the service stops and the loop ends.
    SendMessageW(form->Control(ids::cmdStart), BM_CLICK, 0, 0);
    expectState(*form, true);
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    expectState(*form, false);
    EXPECT_TRUE(pump(*form));
    EXPECT_TRUE(boxes.empty());
}

// The system names a message box's buttons in its own language; the exit question shows "OK"
// and "キャンセル" on every Windows.
TEST_F(FormTest, ExitQuestionShowsTheDescribedButtonsInTheRealBox) {
    auto form = make({}, true);
    form->Form().ShowAtStartUp();
    pump(*form);
    std::wstring okText;
    std::wstring cancelText;
    bool found = false;
    // The box runs its own message loop on this thread; another thread reads it and answers.
    std::thread reader([&] {
        HWND box = nullptr;
        found = testing::eventually([&] { return (box = FindWindowW(L"#32770", L"情報")) != nullptr; });
        if (!found) {
            return;
        }
        wchar_t buffer[64] = {};
        GetDlgItemTextW(box, IDOK, buffer, 64);
        okText = buffer;
        GetDlgItemTextW(box, IDCANCEL, buffer, 64);
        cancelText = buffer;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, IDCANCEL)));
    });
    SendMessageW(form->Control(ids::cmdClose), BM_CLICK, 0, 0);
    reader.join();
    ASSERT_TRUE(found);
    EXPECT_EQ(okText, L"OK");
    EXPECT_EQ(cancelText, L"キャンセル");
    EXPECT_FALSE(pump(*form)) << "キャンセル changes nothing";
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

} // namespace
} // namespace vexa
