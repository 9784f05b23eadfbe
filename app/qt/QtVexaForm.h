#pragma once

#include "FormPlatform.h"
#include "FormView.h"
#include "TrayIcon.h"
#include "TrayImageList.h"
#include "VexaForm.h"

#include <QWidget>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace Ui {
class TfrmVexaForm;
}

namespace vexa {

class TWinSpinEdit;

/// The main window frmVexaForm in Qt Widgets: the stored layout (QtVexaForm.ui), the pictures,
/// the popup menu, the image list and the notification-area icon, as a thin view over the
/// window's logic (TfrmVexaForm), to which it passes every request of the user and the desktop.
///
/// The components are reachable by name, as fields and as object names. Everything runs on the
/// main thread.
class QtVexaForm : public QWidget, private FormView {
    Q_OBJECT
public:
    /// Builds the window from its layout and runs the logic's creation; an error in it is
    /// reported and ends it early, and the window is created all the same.
    explicit QtVexaForm(FormPlatform platform, QWidget* parent = nullptr);
    /// Stops a running service and removes the icon from the notification area.
    ~QtVexaForm() override;

    /// The window's logic.
    TfrmVexaForm& Form() { return form_; }
    const TfrmVexaForm& Form() const { return form_; }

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

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildComponents();
    void fitPortField();
    void applyDesignedFont();
    void centreBeforeFirstShow();
    void fitLabel(QLabel* label);
    QAction* action(FormAction which) const;

    // FormView
    std::vector<std::string> installedFonts() const override;
    void setFontFamily(const std::string& family) override;
    void setServerName(const std::string& name) override;
    void setInfoText(const std::string& text) override;
    void setActionCaption(FormAction which, const std::string& caption) override;
    void setActionEnabled(FormAction which, bool enabled) override;
    std::int64_t portValue() override;
    void setPortValue(std::int64_t value) override;
    void setPortEnabled(bool enabled) override;
    void showServicePicture(bool running) override;
    bool canFocusButton(FormButton button) const override;
    void focusButton(FormButton button) override;
    bool isWindowShown() const override;
    bool isWindowMinimized() const override;
    void setWindowMinimized() override;
    void setWindowNormal() override;
    void showWindow() override;
    void showWindowMinimized() override;
    void hideWindow() override;
    void bringWindowToForeground(const std::string& activationToken) override;
    void closeWindow() override;
    void terminate() override;
    /// The window the dialogs belong to: this one while it is on the screen, else none.
    QWidget* dialogOwner();
    DialogResult showMessage(const std::string& text, DialogType type, std::uint8_t buttons) override;
    void showErrorReport(const std::string& message) override;
    void setTrayVisible(bool visible) override;
    bool trayInArea() const override;
    bool trayWaitingForArea() const override;
    void setTrayImage(int index) override;
    void setTrayTip(const std::string& tip) override;
    void showTrayBalloon(TBalloonInfoIconFlag kind, const std::string& title, const std::string& text,
                         TBalloonTimeout seconds) override;
    void hideTrayBalloon() override;

    FormPlatform platform_;
    std::unique_ptr<Ui::TfrmVexaForm> ui_;
    bool centred_ = false;
    /// Minimised before it was ever shown ("/s").
    bool startMinimized_ = false;
    bool portFocusedOnce_ = false;
    /// Last, so that it goes first: a running service stops before the icon and the widgets go.
    TfrmVexaForm form_;
};

/// The services of the logic as a desktop platform gives them, for the logic of `window`.
FormServices formServices(const FormPlatform& platform, QtVexaForm& window);

} // namespace vexa
