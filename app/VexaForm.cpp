#include "VexaForm.h"

#include "CallbackGuard.h"
#include "CaptureService.h"
#include "CommandLine.h"
#include "NotifyIconError.h"
#include "TFileVerInfo.h"
#include "TextCase.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace vexa {

namespace {

/// The highest port number a start accepts.
constexpr std::int64_t kHighestPort = 65535;

std::size_t index(FormAction action) { return static_cast<std::size_t>(action); }

} // namespace

std::string formatS(std::string format, std::initializer_list<std::string> arguments) {
    std::size_t from = 0;
    for (const std::string& argument : arguments) {
        const std::size_t at = format.find("%S", from);
        if (at == std::string::npos) {
            break;
        }
        format.replace(at, 2, argument);
        from = at + argument.size();
    }
    return format;
}

TfrmVexaForm::TfrmVexaForm(FormView& view, FormServices services)
    : view_(view), services_(std::move(services)), trayAreaWait_(services_.trayAreaWait) {}

TfrmVexaForm::~TfrmVexaForm() = default;

template <class Handler>
void TfrmVexaForm::reportErrors(Handler&& handler) noexcept {
    guardedCallback(handler,
                    [this](const std::string& message) { view_.showErrorReport(errorReportText(message)); });
}

void TfrmVexaForm::Create() {
    reportErrors([this] { FormCreate(); });
}

void TfrmVexaForm::ExecuteReported(FormAction action) noexcept {
    reportErrors([this, action] { Execute(action); });
}

bool TfrmVexaForm::CloseRequested() noexcept {
    bool CanClose = true;
    reportErrors([this, &CanClose] { FormCloseQuery(CanClose); });
    return CanClose;
}

void TfrmVexaForm::ApplicationMinimized() noexcept {
    // While the application is minimised this is the report of the program's own request, which
    // it has handled already.
    if (FApplicationMinimized) {
        return;
    }
    FApplicationMinimized = true;
    reportErrors([this] { ApplicationEvents1Minimize(); });
}

void TfrmVexaForm::ApplicationRestored() noexcept { FApplicationMinimized = false; }

void TfrmVexaForm::setActionEnabled(FormAction action, bool enabled) {
    enabled_[index(action)] = enabled;
    view_.setActionEnabled(action, enabled);
}

void TfrmVexaForm::Execute(FormAction action) {
    if (!ActionEnabled(action)) {
        return;
    }
    switch (action) {
    case FormAction::actStart:
        actStartExecute();
        break;
    case FormAction::actStop:
        actStopExecute();
        break;
    case FormAction::actExit:
        actExitExecute();
        break;
    case FormAction::actOpen:
        actOpenExecute();
        break;
    }
}

void TfrmVexaForm::FormCreate() {
    // 1. Font: the preferred face when it is installed (every supported system is new enough).
    const std::vector<std::string> fonts = view_.installedFonts();
    const bool preferred = std::any_of(fonts.begin(), fonts.end(), [](const std::string& installed) {
        return std::any_of(form_texts::kPreferredFontNames.begin(), form_texts::kPreferredFontNames.end(),
                           [&installed](const char* name) { return equalsIgnoringCase(installed, name); });
    });
    if (preferred) {
        view_.setFontFamily(form_texts::kPreferredFont);
    }

    // 2. Computer name.
    computerName_ = services_.computerName();
    view_.setServerName(computerName_);

    // 3. Action captions.
    view_.setActionCaption(FormAction::actStop, formatS(form_texts::kStopCaption, {computerName_}));
    view_.setActionCaption(FormAction::actStart, formatS(form_texts::kStartCaption, {computerName_}));

    // 4. Version.
    {
        TFileVerInfo info;
        info.SetFileName(services_.executablePath);
        FServerSoftware = info.GetProductName() + "/" + info.GetProductVersion();
        view_.setInfoText(info.GetProductName() + " Version " + info.GetProductVersion() + "\n\n" +
                          info.GetLegalCopyright());
    }

    // 5. Initial state: a click on cmdStop runs Stop while actStop still has its designed state;
    // the click's binding reports an error of its own.
    ExecuteReported(FormAction::actStop);

    // 6. The icon goes into the notification area with the stopped picture and tooltip. When no
    // area is there yet, the window waits for one; a wait of no length fails here as a refused add.
    view_.setTrayVisible(true);
    if (view_.trayWaitingForArea()) {
        if (trayAreaWait_.begin(services_.now()) == TrayAreaWait::Outcome::GiveUp) {
            throw ENotifyIconError(notify_icon_messages::kCannotRegister);
        }
        followTrayAreaWait(TrayAreaWait::Outcome::KeepWaiting);
    }

    // 7 and 8. The command line.
    applyCommandLine();
}

void TfrmVexaForm::applyCommandLine() {
    for (const std::string& argument : services_.arguments) {
        if (isPortArgument(argument)) {
            view_.setPortValue(portArgumentValue(argument));
        }
    }
    for (const std::string& argument : services_.arguments) {
        if (isStartArgument(argument)) {
            Execute(FormAction::actStart);
            view_.setWindowMinimized();
        }
    }
}

namespace {

/// One row of the service state table: what the window shows while the service is stopped or
/// running. The balloon and the focus differ by handler and are not part of it.
struct ServiceDisplay {
    bool portEnabled;  ///< txtPort and its arrows
    bool running;      ///< imgStart shown and imgStop hidden, or the other way round
    bool startEnabled; ///< actStart
    bool stopEnabled;  ///< actStop
    int trayImage;     ///< ImageList1's picture in the icon
    const char* tip;   ///< the icon's tooltip format
};

/// The service state table, by `running`.
constexpr std::array<ServiceDisplay, 2> kServiceDisplay{{
    {true, false, true, false, TfrmVexaForm::kStoppedImage, form_texts::kStoppedTip},
    {false, true, false, true, TfrmVexaForm::kRunningImage, form_texts::kRunningTip},
}};

} // namespace

void TfrmVexaForm::showServiceState(bool running) {
    const ServiceDisplay& state = kServiceDisplay[running ? 1 : 0];
    view_.setPortEnabled(state.portEnabled);
    view_.showServicePicture(state.running);
    setActionEnabled(FormAction::actStart, state.startEnabled);
    setActionEnabled(FormAction::actStop, state.stopEnabled);
    view_.setTrayImage(state.trayImage);
    const std::string tip = formatS(state.tip, {computerName_, form_texts::kCaption});
    view_.setTrayTip(running && !pickedPort_.empty() ? tip + " - " + pickedPort_ : tip);
}

void TfrmVexaForm::actStartExecute() {
    try {
        startService();
    } catch (const std::exception& failure) {
        reportStartFailure(std::string(form_texts::kCannotStart) + "\n" + failure.what());
    }
}

void TfrmVexaForm::startService() {
    // 1. The server. The port reaches it unchecked; the server refuses values outside 0..65535, and
    // the window reports them in its own words before asking it.
    const std::int64_t port = view_.portValue();
    if (port < 0 || port > kHighestPort) {
        throw std::out_of_range(formatS(form_texts::kPortOutOfRange, {std::to_string(port)}));
    }
    if (!environment_) {
        environment_.emplace(services_.captureEnvironment());
    }
    StartHttpServer(FHttpServer, *environment_, port, FServerSoftware);
    pickedPort_.clear();
    if (view_.portValue() == 0) {
        // Port 0 lets the system pick a free port: the field, the balloon and the tooltip show which
        // one.
        view_.setPortValue(FHttpServer->boundPort());
        pickedPort_ = formatS(form_texts::kPickedPort, {std::to_string(FHttpServer->boundPort())});
    }
    // 2 to 6. The Running display state.
    showServiceState(true);
    // 7. The balloon.
    view_.showTrayBalloon(TBalloonInfoIconFlag::biifInfo, form_texts::kCaption,
                          computerName_ + form_texts::kStarted +
                              (pickedPort_.empty() ? "" : "\n" + pickedPort_),
                          kBalloonSeconds);
    // 8. Focus.
    if (Visible() && view_.canFocusButton(FormButton::cmdStop)) {
        view_.focusButton(FormButton::cmdStop);
    }
}

void TfrmVexaForm::reportStartFailure(const std::string& message) {
    if (Visible()) {
        view_.showMessage(message, DialogType::Warning, kButtonOk);
    } else {
        view_.showTrayBalloon(TBalloonInfoIconFlag::biifWarning, form_texts::kCaption, message,
                              kBalloonSeconds);
    }
}

void TfrmVexaForm::actStopExecute() {
    StopHttpServer(FHttpServer);
    // 2 to 6. The Stopped display state.
    showServiceState(false);
    view_.hideTrayBalloon();
    if (Visible() && view_.canFocusButton(FormButton::cmdStart)) {
        view_.focusButton(FormButton::cmdStart);
    }
}

void TfrmVexaForm::actExitExecute() {
    if (view_.showMessage(form_texts::kExitQuestion, DialogType::Information, kButtonOk | kButtonCancel) !=
        DialogResult::Ok) {
        return;
    }
    Execute(FormAction::actStop);
    view_.closeWindow();
    view_.terminate();
}

void TfrmVexaForm::actOpenExecute() {
    FApplicationMinimized = false;
    view_.setWindowNormal();
    view_.showWindow();
    view_.bringWindowToForeground({});
}

void TfrmVexaForm::ApplicationEvents1Minimize() {
    // Without the icon in the notification area, hiding would leave no way back to the window.
    if (view_.trayInArea()) {
        view_.hideWindow();
    }
}

void TfrmVexaForm::FormCloseQuery(bool& CanClose) {
    minimizeApplication();
    CanClose = false;
}

// Application.Minimize: unless the application is minimised already, it minimises and its minimise
// handling runs. The program runs that handling itself, at once, instead of on the desktop's report
// of the window's new state: with the icon in the area the window goes straight to the icon, and
// only without the icon is it minimised on the screen, where it stays reachable. The desktop's
// report of a minimise the program asked for then finds the application minimised and does nothing.
void TfrmVexaForm::minimizeApplication() {
    if (applicationMinimized()) {
        return;
    }
    FApplicationMinimized = true;
    ApplicationEvents1Minimize();
    if (view_.isWindowShown() && !view_.isWindowMinimized()) {
        view_.setWindowMinimized();
    }
}

bool TfrmVexaForm::applicationMinimized() const {
    // A window minimised on the screen is a minimised application, whoever minimised it.
    return FApplicationMinimized || (view_.isWindowShown() && view_.isWindowMinimized());
}

void TfrmVexaForm::ShowAtStartUp() {
    if (!view_.isWindowMinimized()) {
        view_.showWindow();
        return;
    }
    // Started minimised: only the icon shows, unless it is not in the notification area. While the
    // icon waits for its area nothing shows: the icon comes with the area, or the window when the
    // wait is given up.
    FApplicationMinimized = true;
    if (!view_.trayInArea() && !trayAreaWait_.waiting()) {
        view_.showWindowMinimized();
    }
}

void TfrmVexaForm::TrayPlaced() noexcept {
    reportErrors([this] { followTrayAreaWait(trayAreaWait_.areaFound()); });
}

void TfrmVexaForm::TrayFailed(const std::string& message) noexcept {
    reportErrors([this, &message] { trayAreaMissing(message); });
}

void TfrmVexaForm::followTrayAreaWait(TrayAreaWait::Outcome outcome) {
    switch (outcome) {
    case TrayAreaWait::Outcome::KeepWaiting:
        // Armed again for what is left whenever it fires: a timer may fire before its time.
        trayAreaTimer_ = services_.startWait(trayAreaWait_.remaining(services_.now()), [this] {
            reportErrors([this] { followTrayAreaWait(trayAreaWait_.check(services_.now())); });
        });
        break;
    case TrayAreaWait::Outcome::Found:
        trayAreaTimer_.reset();
        break;
    case TrayAreaWait::Outcome::GiveUp:
        trayAreaTimer_.reset();
        trayAreaMissing();
        break;
    case TrayAreaWait::Outcome::None:
        break;
    }
}

// What an add the area refused at creation leads to, late: the error report, and the window in its
// normal state instead of hidden, so that the program stays reachable. The command line has been
// carried out already; its service keeps running. Should an area still appear, the icon goes into it.
void TfrmVexaForm::trayAreaMissing(const std::string& message) {
    view_.showErrorReport(errorReportText(message));
    if (!Visible()) {
        FApplicationMinimized = false;
        view_.setWindowNormal();
        view_.showWindow();
    }
}

void TfrmVexaForm::SharingEnded(const std::string& reason) noexcept {
    reportErrors([this, &reason] {
        if (!FHttpServer) {
            return; // stopped already: the news came after the person's own Stop
        }
        Execute(FormAction::actStop);
        const std::string text = computerName_ + form_texts::kSharingEndedSeparator + reason;
        view_.showTrayBalloon(TBalloonInfoIconFlag::biifWarning, form_texts::kCaption, text, kBalloonSeconds);
        if (view_.isWindowShown() && !view_.isWindowMinimized()) {
            view_.showMessage(text, DialogType::Warning, kButtonOk);
        }
    });
}

void TfrmVexaForm::ForegroundRequest(const std::string& activationToken) noexcept {
    reportErrors([this, &activationToken] {
        if (view_.isWindowShown() && !view_.isWindowMinimized()) {
            view_.bringWindowToForeground(activationToken);
        }
    });
}

void TfrmVexaForm::EndSession() noexcept {
    // Ending all the same: the server goes with the window.
    guardedCallback([this] { Execute(FormAction::actStop); }, [](const std::string&) {});
    reportErrors([this] { view_.terminate(); });
}

} // namespace vexa
