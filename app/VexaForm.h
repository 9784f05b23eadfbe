#pragma once

#include "CaptureEnvironment.h"
#include "FormLayout.h"
#include "FormView.h"
#include "HttpServer.h"
#include "NotifyIconError.h"
#include "TrayRules.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexa {

/// A running one-shot wait of the window; destroying it cancels it, so its callback never runs afterwards.
class FormWait {
public:
    virtual ~FormWait() = default;
};

/// What the main window's logic takes from the system besides its view: the command line, the
/// computer's name, the executable whose version block is read, the capture environment, and the
/// clock and timer of the wait for a notification area.
struct FormServices {
    /// The command-line arguments after the program name, in order, UTF-8.
    std::vector<std::string> arguments;
    /// The computer's name (empty when it cannot be read).
    std::function<std::string()> computerName;
    std::string executablePath;
    /// Settles the capture environment; called at the first start of the service.
    std::function<CaptureEnvironment()> captureEnvironment;
    /// How long the window waits for a notification area that is not there at its creation.
    std::chrono::milliseconds trayAreaWait = kTrayAreaWait;
    /// The time now, on a steady clock.
    std::function<TrayAreaWait::Clock::time_point()> now = [] { return TrayAreaWait::Clock::now(); };
    /// Calls `done` once from the message loop after `delay`, unless the returned wait is destroyed
    /// first.
    std::function<std::unique_ptr<FormWait>(std::chrono::milliseconds delay, std::function<void()> done)>
        startWait;
};

/// The texts of the main window that its handlers use, UTF-8.
namespace form_texts {
/// The window's caption.
inline constexpr const char* kCaption = kApplicationTitle;
/// lblServer's designed text, shown until creation puts the computer name in its place.
inline constexpr const char* kDesignedServerName = form_layout::control("lblServer").text.data();
/// The designed captions of actStop and actStart; "%S" takes the computer name.
inline constexpr const char* kStopCaption =
    form_layout::actionCaption(static_cast<std::size_t>(FormAction::actStop)).data();
inline constexpr const char* kStartCaption =
    form_layout::actionCaption(static_cast<std::size_t>(FormAction::actStart)).data();
/// The tooltips of the two service states; "%S" takes the computer name, then the caption.
inline constexpr const char* kStoppedTip = "停止 - %S - %S";
inline constexpr const char* kRunningTip = "実行中 - %S - %S";
/// The balloon of a start, after the computer name.
inline constexpr const char* kStarted = " - 開始されました。";
/// Between the computer name and the reason in the report of sharing ended at the screen.
inline constexpr const char* kSharingEndedSeparator = " - ";
/// What the start's balloon (on a line of its own) and the running tooltip (after " - ") add when
/// the system picked the port (port 0 asked for), the one place it is told; "%S" takes the port.
inline constexpr const char* kPickedPort = "ポート番号 %S";
/// The first line of a failed start's report.
inline constexpr const char* kCannotStart = "開始できません。";
/// The reason of a failed start on a port outside 0..65535; "%S" takes the port. The system has no
/// text for it, so the window gives its own, in the window's language.
inline constexpr const char* kPortOutOfRange = "ポート番号 %S は 0～65535 の範囲外です。";
/// The question of Exit.
inline constexpr const char* kExitQuestion = "終了します。";
/// The face the window takes when it is installed, and the names it is installed under.
inline constexpr const char* kPreferredFont = "メイリオ";
inline constexpr std::array<const char*, 2> kPreferredFontNames{"メイリオ", "Meiryo"};
} // namespace form_texts

/// "%S" formats: each "%S" in turn takes the next argument, unchanged.
std::string formatS(std::string format, std::initializer_list<std::string> arguments);

/// The program's only window, frmVexaForm, as logic: shows the computer's name, the port, whether
/// the capture service runs and the product's version; starts and stops the service; keeps the
/// notification-area icon with its tooltip, balloons and popup menu; reads the command line
/// while it is created; and hides to the notification area instead of closing. The program ends
/// only through actExit.
///
/// It knows no toolkit: the controls, the window, the dialogs and the icon are reached through a
/// FormView, which also owns the layout. The view forwards the user's and the desktop's requests
/// to the public entry points below (Execute, CloseRequested, ApplicationMinimized,
/// ApplicationRestored, WindowShown, ShowAtStartUp, ForegroundRequest, EndSession, TrayPlaced). Everything
/// runs on the main thread. Errors escaping a handler that the user or the desktop set off go to the view's
/// default error report.
///
/// A notification area that is not there at creation (a panel that registers a moment after the
/// program at login) is waited for, services.trayAreaWait at most: meanwhile the command line is
/// carried out, a hidden start stays hidden and the window only minimises; the icon appears when
/// the area does. Only a wait that ends without an area gets the handling of an icon the area
/// refused: the error report, and a window left hidden by "/s" is shown.
class TfrmVexaForm {
public:
    /// Keeps `view`, which must outlive the logic; calls nothing yet.
    TfrmVexaForm(FormView& view, FormServices services);
    /// Stops a running service (the server goes with it).
    ~TfrmVexaForm();
    TfrmVexaForm(const TfrmVexaForm&) = delete;
    TfrmVexaForm& operator=(const TfrmVexaForm&) = delete;

    /// The window's creation once its layout is built: runs FormCreate; an error in it is reported
    /// and ends it early, and the window is created all the same.
    void Create();

    // Handlers. They raise their errors; the entry points report them.

    /// Creation: font, computer name, action captions, version, the Stopped state, the icon in the
    /// notification area (or the wait for one), then the "/p:" and "/s" arguments.
    void FormCreate();
    /// Every request to close the window: minimises the application and refuses.
    void FormCloseQuery(bool& CanClose);
    /// Start: the service on txtPort's value; a failure is reported as "開始できません。" + LF + its
    /// message, in a warning dialog once the window has been shown, in a warning balloon before.
    void actStartExecute();
    /// Stop: the service ends and the window shows the Stopped state.
    void actStopExecute();
    /// Exit: after the confirmation, stops a running service, closes and ends the message loop.
    void actExitExecute();
    /// Open: brings the window back in its normal state.
    void actOpenExecute();
    /// The application has been minimised: the window leaves the screen and the taskbar while the
    /// icon is in the notification area; without the icon it stays minimised, reachable.
    void ApplicationEvents1Minimize();

    /// Runs `action`'s handler when the action is enabled; an error passes to the caller.
    void Execute(FormAction action);
    bool ActionEnabled(FormAction action) const { return enabled_[static_cast<std::size_t>(action)]; }

    // Entry points for the view; errors are reported, never raised.

    /// A button, menu item or key ran `action`.
    void ExecuteReported(FormAction action) noexcept;
    /// A request to close the window; true when it may close (never, in this program).
    bool CloseRequested() noexcept;
    /// The desktop has minimised the window (its minimise button, a taskbar), once the state change
    /// has settled: the application's minimise handling runs, unless the application is minimised
    /// already (the program's own minimise, which it has handled when it asked for it).
    void ApplicationMinimized() noexcept;
    /// The desktop has brought the minimised window back on the screen (a taskbar).
    void ApplicationRestored() noexcept;
    /// The window has been shown.
    void WindowShown() { FVisible = true; }
    /// The message loop's start: shows the window, or, when creation left it minimised ("/s"),
    /// keeps it hidden with only the notification-area icon (minimised with its taskbar button
    /// when the icon is not in the area).
    void ShowAtStartUp();
    /// A second copy asks for the foreground: raises the window only while it is shown, with the
    /// activation token the second copy was started with (empty when none).
    void ForegroundRequest(const std::string& activationToken = {}) noexcept;
    /// The session ends or the process is told to end: stops the service and ends the message
    /// loop, never refusing (a failed stop does not hold the end up).
    void EndSession() noexcept;
    /// The icon, which waited for a notification area, has been placed in one that appeared.
    void TrayPlaced() noexcept;
    /// Work the tray icon ran from the event loop failed with `message` (the icon could not be put
    /// back into a new notification area, or one of its events failed): reported as an icon the
    /// area refused, and the window stays reachable.
    void TrayFailed(const std::string& message) noexcept;
    /// The person at the screen stopped sharing it from the desktop or refused it in the share
    /// dialog, for `reason`: a running service stops as Stop stops it (its state, the icon's
    /// tooltip and menu follow), and a warning balloon says why, as does a warning box over the
    /// window while the window is on the screen. Nothing happens when the service is stopped.
    void SharingEnded(const std::string& reason) noexcept;
    /// True while the window waits for a notification area for its icon.
    bool WaitingForTrayArea() const { return trayAreaWait_.waiting(); }

    /// True while the application is minimised: hidden to the icon or minimised on the screen,
    /// from a close or minimise request or a hidden start until Open or the desktop restores it.
    bool IsApplicationMinimized() const { return applicationMinimized(); }
    /// True from the first time the window is shown; hiding does not clear it.
    bool Visible() const { return FVisible; }
    /// The server software string sent in the Server header: product name "/" product version.
    const std::string& ServerSoftware() const { return FServerSoftware; }
    /// The capture service's server while it exists, else null.
    const HttpServer* Server() const { return FHttpServer.get(); }
    /// The computer's name as lblServer shows it.
    const std::string& ComputerName() const { return computerName_; }

    /// The indices of ImageList1's pictures.
    static constexpr int kRunningImage = 0;
    static constexpr int kStoppedImage = 1;
    static constexpr TBalloonTimeout kBalloonSeconds = 10;

private:
    void applyCommandLine();
    void startService();
    /// Steps 2 to 6 of Start and Stop: the display of the running or stopped service.
    void showServiceState(bool running);
    void reportStartFailure(const std::string& message);
    void setActionEnabled(FormAction action, bool enabled);
    void minimizeApplication();
    bool applicationMinimized() const;
    template <class Handler>
    void reportErrors(Handler&& handler) noexcept;
    void followTrayAreaWait(TrayAreaWait::Outcome outcome);
    void trayAreaMissing(const std::string& message = notify_icon_messages::kCannotRegister);

    FormView& view_;
    FormServices services_;
    std::optional<CaptureEnvironment> environment_;
    /// The actions' enabled states, as designed: all enabled.
    std::array<bool, 4> enabled_{true, true, true, true};
    std::string computerName_ = form_texts::kDesignedServerName;
    std::string pickedPort_; ///< kPickedPort of the running service when the system picked its port
    bool FVisible = false;
    /// The application minimised itself or was minimised (TApplication's minimised state).
    bool FApplicationMinimized = false;

    std::string FServerSoftware;
    std::unique_ptr<HttpServer> FHttpServer;

    TrayAreaWait trayAreaWait_;
    /// Last, so that it goes first: its callback reaches this window.
    std::unique_ptr<FormWait> trayAreaTimer_;
};

} // namespace vexa
