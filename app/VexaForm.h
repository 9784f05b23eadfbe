#pragma once

#include "FormPlatform.h"
#include "HttpServer.h"
#include "TrayIcon.h"
#include "TrayImageList.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace Ui {
class TfrmVexaForm;
}

namespace vexa {

class TWinSpinEdit;

/// The program's only window, frmVexaForm: shows the computer's name, the port, whether the
/// capture service runs and the product's version; starts and stops the service; keeps the
/// notification-area icon with its tooltip, balloons and popup menu; reads the command line
/// while it is created; and hides to the notification area instead of closing. The program ends
/// only through actExit.
///
/// Its layout comes from VexaForm.ui; the components are reachable by name, as fields and as
/// object names. Everything runs on the main thread. Errors escaping a handler that the user or
/// the desktop set off go to the default error report (MessageDialogs::showErrorReport).
class TfrmVexaForm : public QWidget {
    Q_OBJECT
public:
    /// Builds the window from its layout and runs FormCreate; an error in FormCreate is reported
    /// and ends it early, and the window is created all the same.
    explicit TfrmVexaForm(FormPlatform platform, QWidget* parent = nullptr);
    /// Stops a running service and removes the icon from the notification area.
    ~TfrmVexaForm() override;

    // Components, in declaration order.
    QLabel* Label1 = nullptr;
    QLabel* lblServer = nullptr;
    QLabel* Label2 = nullptr;
    TWinSpinEdit* txtPort = nullptr;
    QLabel* imgStart = nullptr;
    QLabel* imgStop = nullptr;
    QLabel* lblInfo = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdStop = nullptr;
    QPushButton* cmdClose = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* mnuOpen = nullptr;
    QAction* N1 = nullptr;
    QAction* mnuStop = nullptr;
    QAction* mnuStart = nullptr;
    QAction* N2 = nullptr;
    QAction* mnuExit = nullptr;
    QAction* actStop = nullptr;
    QAction* actStart = nullptr;
    QAction* actExit = nullptr;
    QAction* actOpen = nullptr;
    TrayImageList* ImageList1 = nullptr;
    TTrayIcon* TrayIcon1 = nullptr;

    // Handlers. They raise their errors; the bindings of buttons, menu items, the tray icon and
    // window events report them.

    /// Creation: font, computer name, action captions, version, the Stopped state, the icon in the
    /// notification area, then the "/p:" and "/s" arguments.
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
    void Execute(QAction* action);

    /// True from the first time the window is shown; hiding does not clear it.
    bool Visible() const { return FVisible; }
    /// The server software string sent in the Server header: product name "/" product version.
    const std::string& ServerSoftware() const { return FServerSoftware; }
    /// The capture service's server while it exists, else null.
    const HttpServer* Server() const { return FHttpServer.get(); }

    /// The message loop's start: shows the window, or, when creation left it minimised ("/s"),
    /// keeps it hidden with only the notification-area icon (minimised with its taskbar button
    /// when the icon is not in the area).
    void ShowAtStartUp();
    /// A second copy asks for the foreground: raises the window only while it is shown.
    void ForegroundRequest();
    /// The session ends or the process is told to end: stops the service and ends the message
    /// loop, never refusing.
    void EndSession();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildComponents();
    void applyDesignedFont();
    void applyCommandLine();
    void startService();
    void reportStartFailure(const QString& message);
    void minimizeApplication();
    void centreBeforeFirstShow();
    void fitLabel(QLabel* label);
    QString computerName() const;
    template <class Handler>
    void reportErrors(Handler&& handler) noexcept;

    FormPlatform platform_;
    std::unique_ptr<Ui::TfrmVexaForm> ui_;
    std::optional<CaptureEnvironment> environment_;
    bool FVisible = false;
    bool centred_ = false;

    std::string FServerSoftware;
    std::unique_ptr<HttpServer> FHttpServer;
};

} // namespace vexa
