#include "QtVexaForm.h"

#include "ActionLink.h"
#include "AppIcons.h"
#include "CallbackGuard.h"
#include "PortalParentWindow.h"
#include "TUpDown.h"
#include "TWinSpinEdit.h"
#include "WaylandActivation.h"
#include "X11WindowState.h"
#include "ui_QtVexaForm.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <algorithm>

namespace vexa {

namespace {

/// The designed font: 12 pixels high (9 points at 96 dpi). IPA P Gothic has the metrics of the
/// designed face, so it stands in where that face is not installed.
const QStringList kDesignedFontFamilies{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                                        QStringLiteral("IPA Pゴシック")};
constexpr int kFontPixelSize = 12;

constexpr int kPictureSize = 48;

QString qs(const std::string& text) { return QString::fromStdString(text); }

/// A wait on a single-shot timer of the message loop. Cancelling stops the timer and leaves its
/// deletion to the loop, so a wait may be cancelled from inside its own callback.
class QtFormWait final : public FormWait {
public:
    QtFormWait(std::chrono::milliseconds delay, std::function<void()> done) : timer_(new QTimer) {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        // The logic's handlers report their own errors; what still escapes them stops here.
        QObject::connect(timer_, &QTimer::timeout, timer_,
                         [done = std::move(done)] { guardedCallback(done, [](const std::string&) {}); });
        timer_->start(delay);
    }
    ~QtFormWait() override {
        timer_->stop();
        timer_->deleteLater();
    }
    QtFormWait(const QtFormWait&) = delete;
    QtFormWait& operator=(const QtFormWait&) = delete;

private:
    QTimer* timer_;
};

/// A label whose "&" marks an accelerator without a target: the letter is underlined as on the
/// other controls, and no shortcut is taken, so the key reaches the control that has it.
void showAcceleratorWithoutTarget(QLabel* label) {
    QString text = label->text().toHtmlEscaped();
    const qsizetype at = text.indexOf(QStringLiteral("&amp;"));
    if (at >= 0 && at + 5 < text.size()) {
        text.replace(at, 6, QStringLiteral("<u>%1</u>").arg(text.at(at + 5)));
    }
    label->setTextFormat(Qt::RichText);
    label->setText(text);
}

} // namespace

FormServices formServices(const FormPlatform& platform, QtVexaForm& window) {
    FormServices services;
    for (const QString& argument : platform.arguments) {
        services.arguments.push_back(argument.toStdString());
    }
    services.computerName = platform.computerName;
    services.executablePath = platform.executablePath;
    services.captureEnvironment = [settle = platform.captureEnvironment, &window] {
        ScreenChoice choice;
        choice.parentWindow = portalParentWindow(window);
        // Told on a thread of the screen's; the window hears of it on its own. The service, and with
        // it every sender of this news, ends before the window does.
        choice.sharingEnded = [&window](const std::string& reason) {
            QMetaObject::invokeMethod(
                &window, [&window, reason] { window.Form().SharingEnded(reason); }, Qt::QueuedConnection);
        };
        return settle(choice);
    };
    services.trayAreaWait = platform.trayAreaWait;
    services.startWait = [](std::chrono::milliseconds delay, std::function<void()> done) {
        return std::make_unique<QtFormWait>(delay, std::move(done));
    };
    return services;
}

QtVexaForm::QtVexaForm(FormPlatform platform, QWidget* parent)
    : QWidget(parent), platform_(std::move(platform)), ui_(std::make_unique<Ui::TfrmVexaForm>()),
      form_(*this, formServices(platform_, *this)) {
    buildComponents();
    form_.Create();
}

QtVexaForm::~QtVexaForm() = default;

// The stored layout: the widgets and actions of QtVexaForm.ui, then what a .ui file cannot hold.
void QtVexaForm::buildComponents() {
    ui_->setupUi(this);
    Label1 = ui_->Label1;
    lblServer = ui_->lblServer;
    Label2 = ui_->Label2;
    txtPort = ui_->txtPort;
    imgStart = ui_->imgStart;
    imgStop = ui_->imgStop;
    lblInfo = ui_->lblInfo;
    cmdStart = ui_->cmdStart;
    cmdStop = ui_->cmdStop;
    cmdClose = ui_->cmdClose;
    actStop = ui_->actStop;
    actStart = ui_->actStart;
    actExit = ui_->actExit;
    actOpen = ui_->actOpen;

    setWindowTitle(QString::fromUtf8(form_texts::kCaption));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setWindowIcon(vexaIcon());
    applyDesignedFont();

    txtPort->MinValue = 0;
    txtPort->MaxValue = 65535;
    txtPort->Increment = 1;
    txtPort->MaxLength = 5;
    // At least as high as its font needs before the first resize event: the spin edit grows itself
    // from inside that event, which a window not yet shown does not deliver again, so its arrows
    // would stay unplaced.
    txtPort->resize(txtPort->width(), std::max(txtPort->height(), txtPort->CalcMinHeight()));
    fitPortField();
    txtPort->installEventFilter(this);
    showAcceleratorWithoutTarget(Label2);
    for (QLabel* label : {Label1, lblServer, Label2}) {
        fitLabel(label);
    }
    const qreal ratio = devicePixelRatioF();
    imgStart->setPixmap(runningPicture().pixmap(QSize(kPictureSize, kPictureSize), ratio));
    imgStop->setPixmap(stoppedPicture().pixmap(QSize(kPictureSize, kPictureSize), ratio));

    ImageList1 = new TrayImageList(this);
    ImageList1->setObjectName(QStringLiteral("ImageList1"));
    ImageList1->add(trayRunningImage());
    ImageList1->add(trayStoppedImage());

    // Buttons and menu items run their action's handler, with errors reported.
    const ActionExecutor execute = [this](QAction* target) {
        for (const FormAction which :
             {FormAction::actStop, FormAction::actStart, FormAction::actExit, FormAction::actOpen}) {
            if (action(which) == target) {
                form_.ExecuteReported(which);
            }
        }
    };
    linkButton(cmdStart, actStart, execute);
    linkButton(cmdStop, actStop, execute);
    linkButton(cmdClose, actExit, execute);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const auto addItem = [this](const char* name) {
        QAction* item = PopupMenu1->addAction(QString());
        item->setObjectName(QLatin1String(name));
        return item;
    };
    mnuOpen = addItem("mnuOpen");
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    mnuStop = addItem("mnuStop");
    mnuStart = addItem("mnuStart");
    N2 = PopupMenu1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    mnuExit = addItem("mnuExit");
    linkMenuItem(mnuOpen, actOpen, execute);
    linkMenuItem(mnuStop, actStop, execute);
    linkMenuItem(mnuStart, actStart, execute);
    linkMenuItem(mnuExit, actExit, execute);
    PopupMenu1->setDefaultAction(mnuOpen);

    TrayIcon1 = new TTrayIcon(this, platform_.tray);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->ReadState();
    TrayIcon1->SetRBPopupMenu(PopupMenu1);
    // A double click opens the window (actOpen is never disabled).
    TrayIcon1->SetOnDblClick([this](TTrayIcon*) { form_.ExecuteReported(FormAction::actOpen); });
    TrayIcon1->SetOnPlaced([this](TTrayIcon*) { form_.TrayPlaced(); });
    TrayIcon1->SetOnFailure([this](TTrayIcon*, const std::string& message) { form_.TrayFailed(message); });
    TrayIcon1->SetBalloonIcon(TBalloonInfoIconFlag::biifNone);
    TrayIcon1->SetTipHelp(QStringLiteral("TipHelp"));
    TrayIcon1->Loaded();
}

void QtVexaForm::applyDesignedFont() {
    QFont designed = font();
    designed.setFamilies(kDesignedFontFamilies);
    designed.setPixelSize(kFontPixelSize);
    designed.setWeight(QFont::Normal);
    designed.setItalic(false);
    setFont(designed);
}

void QtVexaForm::fitLabel(QLabel* label) { label->resize(label->sizeHint()); }

// The widest port, "65535", fits the text area beside the arrows in the window's font: the field
// grows to the right by what it lacks.
void QtVexaForm::fitPortField() {
    constexpr int kLineEditMargin = 2; // QLineEdit's own gap on each side of its text
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, txtPort);
    // The arrows' margin is set once the field is laid out; count it from the arrows now.
    const int arrows = txtPort->UpDown() != nullptr ? txtPort->UpDown()->width() + 1 : 0;
    const int right = std::max(txtPort->textMargins().right(), arrows);
    const int needed = txtPort->fontMetrics().horizontalAdvance(QStringLiteral("65535")) +
                       2 * kLineEditMargin + 2 * frame + txtPort->textMargins().left() + right +
                       1; // and the cursor after it
    if (txtPort->width() < needed) {
        txtPort->resize(needed, txtPort->height());
    }
}

// The first time the window gets the focus, the port field's text is selected, so that typing
// replaces it (Qt selects it only for the Tab key).
bool QtVexaForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtPort && event->type() == QEvent::FocusIn && !portFocusedOnce_) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::MouseFocusReason) {
            portFocusedOnce_ = true;
            QTimer::singleShot(0, txtPort, [field = txtPort] { field->selectAll(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

QAction* QtVexaForm::action(FormAction which) const {
    switch (which) {
    case FormAction::actStop:
        return actStop;
    case FormAction::actStart:
        return actStart;
    case FormAction::actExit:
        return actExit;
    case FormAction::actOpen:
        return actOpen;
    }
    return nullptr;
}

void QtVexaForm::closeEvent(QCloseEvent* event) { event->setAccepted(form_.CloseRequested()); }

void QtVexaForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isVisible()) {
        return;
    }
    // A window of fixed size is never maximised: Qt's own decorations on Wayland offer the button
    // whatever the window's flags say (and the compositor would move the window to the corner).
    if (windowState().testFlag(Qt::WindowMaximized)) {
        setWindowState(windowState() & ~Qt::WindowMaximized);
        return;
    }
    if (!QWidget::isMinimized()) {
        form_.ApplicationRestored();
        return;
    }
    // After the state change has been handled everywhere; a restore in between cancels it.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && QWidget::isMinimized()) {
            form_.ApplicationMinimized();
        }
    });
}

void QtVexaForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    form_.WindowShown();
}

void QtVexaForm::centreBeforeFirstShow() {
    if (centred_) {
        return;
    }
    centred_ = true;
    if (const QScreen* target = screen()) {
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(),
                                 target->availableGeometry())
                 .topLeft());
    }
}

// FormView.

std::vector<std::string> QtVexaForm::installedFonts() const {
    std::vector<std::string> names;
    for (const QString& name : platform_.installedFonts()) {
        names.push_back(name.toStdString());
    }
    return names;
}

void QtVexaForm::setFontFamily(const std::string& family) {
    QFont preferred = font();
    preferred.setFamily(qs(family));
    setFont(preferred);
    for (QLabel* label : {Label1, lblServer, Label2}) {
        fitLabel(label);
    }
}

void QtVexaForm::setServerName(const std::string& name) {
    lblServer->setText(qs(name));
    fitLabel(lblServer);
}

void QtVexaForm::setInfoText(const std::string& text) { lblInfo->setText(qs(text)); }

void QtVexaForm::setActionCaption(FormAction which, const std::string& caption) {
    action(which)->setText(qs(caption));
}

void QtVexaForm::setActionEnabled(FormAction which, bool enabled) { action(which)->setEnabled(enabled); }

std::int64_t QtVexaForm::portValue() { return txtPort->Value(); }

void QtVexaForm::setPortValue(std::int64_t value) { txtPort->SetValue(value); }

void QtVexaForm::setPortEnabled(bool enabled) {
    txtPort->setEnabled(enabled);
    txtPort->UpDown()->setEnabled(enabled);
}

void QtVexaForm::showServicePicture(bool running) {
    imgStart->setVisible(running);
    imgStop->setVisible(!running);
}

bool QtVexaForm::canFocusButton(FormButton button) const {
    return (button == FormButton::cmdStart ? cmdStart : cmdStop)->isEnabled();
}

void QtVexaForm::focusButton(FormButton button) {
    (button == FormButton::cmdStart ? cmdStart : cmdStop)->setFocus();
}

bool QtVexaForm::isWindowShown() const { return isVisible(); }

// How the window's states map onto X11 (Qt's xcb platform), and why:
// - Minimised on the screen is ICCCM's Iconic state, asked for with WM_CHANGE_STATE; Qt also
//   writes Iconic into WM_HINTS' initial state then.
// - Hidden to the icon is the Withdrawn state (unmapped), entered from the normal state directly:
//   the logic hides the window without minimising it first.
// - A window not shown yet is never minimised through Qt: Qt would create the native window with
//   Iconic in WM_HINTS, and the later un-minimise maps the window before correcting the hint, so
//   the window manager would map it minimised. The state is kept here until the window is shown.
// - Coming back from Withdrawn, the window is mapped with Normal as WM_HINTS' initial state, so
//   the window manager maps it normal whatever was written there before (a window minimised
//   without the icon, restored by a taskbar and later hidden keeps Qt's Iconic there).
// - A minimise the window manager reports reaches the logic, which ignores it while the
//   application is minimised already: the program's own minimise is handled when it is asked for.
bool QtVexaForm::isWindowMinimized() const { return startMinimized_ || QWidget::isMinimized(); }

void QtVexaForm::setWindowMinimized() {
    if (!isVisible()) {
        startMinimized_ = true;
        return;
    }
    setWindowState(windowState() | Qt::WindowMinimized);
}

void QtVexaForm::setWindowNormal() {
    startMinimized_ = false;
    if (!isVisible()) {
        setInitialStateNormal(windowHandle());
    }
    if (QWidget::isMinimized()) {
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    }
}

void QtVexaForm::showWindow() {
    centreBeforeFirstShow();
    QWidget::show();
}

void QtVexaForm::showWindowMinimized() {
    startMinimized_ = false;
    centreBeforeFirstShow();
    QWidget::showMinimized();
}

void QtVexaForm::hideWindow() { QWidget::hide(); }

void QtVexaForm::bringWindowToForeground(const std::string& activationToken) {
    // On Wayland only a token from the desktop lets a window take the focus; without one, or where
    // the compositor does not take tokens, the desktop's usual request.
    if (activationToken.empty() ||
        !activateWaylandWindow(windowHandle(), QByteArray::fromStdString(activationToken))) {
        platform_.tray.desktop->bringToForeground(this);
    }
}

void QtVexaForm::closeWindow() { QWidget::close(); }

void QtVexaForm::terminate() { platform_.terminate(); }

QWidget* QtVexaForm::dialogOwner() {
    // A box over a hidden or minimised window would be out of sight with it.
    return isVisible() && !isMinimized() ? this : nullptr;
}

DialogResult QtVexaForm::showMessage(const std::string& text, DialogType type, std::uint8_t buttons) {
    return platform_.dialogs->showMessage(dialogOwner(), qs(text), type, buttons);
}

void QtVexaForm::showErrorReport(const std::string& message) {
    platform_.dialogs->showErrorReport(dialogOwner(), qs(message));
}

void QtVexaForm::setTrayVisible(bool visible) { TrayIcon1->SetVisible(visible); }

bool QtVexaForm::trayInArea() const { return TrayIcon1->Visible() && TrayIcon1->InArea(); }

bool QtVexaForm::trayWaitingForArea() const { return TrayIcon1->Visible() && TrayIcon1->WaitingForArea(); }

void QtVexaForm::setTrayImage(int index) { TrayIcon1->SetIcon(ImageList1->image(index)); }

void QtVexaForm::setTrayTip(const std::string& tip) { TrayIcon1->SetTipHelp(qs(tip)); }

void QtVexaForm::showTrayBalloon(TBalloonInfoIconFlag kind, const std::string& title, const std::string& text,
                                 TBalloonTimeout seconds) {
    TrayIcon1->ShowBalloon(kind, qs(title), qs(text), seconds);
}

void QtVexaForm::hideTrayBalloon() { TrayIcon1->HideBalloon(); }

} // namespace vexa
