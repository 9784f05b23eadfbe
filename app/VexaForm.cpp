#include "VexaForm.h"

#include "ActionLink.h"
#include "AppIcons.h"
#include "CaptureService.h"
#include "CommandLine.h"
#include "TFileVerInfo.h"
#include "TWinSpinEdit.h"
#include "ui_VexaForm.h"

#include <QCloseEvent>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>

namespace vexa {

namespace {

/// The designed font: 12 pixels high (9 points at 96 dpi). IPA P Gothic has the metrics of the
/// designed face, so it stands in where that face is not installed.
const QStringList kDesignedFontFamilies{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                                        QStringLiteral("IPA Pゴシック")};
constexpr int kFontPixelSize = 12;
/// The face the window takes when it is installed.
const QString kPreferredFont = QStringLiteral("メイリオ");
const QStringList kPreferredFontNames{kPreferredFont, QStringLiteral("Meiryo")};

constexpr int kPictureSize = 48;
constexpr TBalloonTimeout kBalloonSeconds = 10;

constexpr int kRunningImage = 0;
constexpr int kStoppedImage = 1;

/// "%S" formats: each "%S" in turn takes the next argument, unchanged.
QString formatS(QString format, std::initializer_list<QString> arguments) {
    qsizetype from = 0;
    for (const QString& argument : arguments) {
        const qsizetype at = format.indexOf(QStringLiteral("%S"), from);
        if (at < 0) {
            break;
        }
        format.replace(at, 2, argument);
        from = at + argument.size();
    }
    return format;
}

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

TfrmVexaForm::TfrmVexaForm(FormPlatform platform, QWidget* parent)
    : QWidget(parent), platform_(std::move(platform)), ui_(std::make_unique<Ui::TfrmVexaForm>()) {
    buildComponents();
    reportErrors([this] { FormCreate(); });
}

TfrmVexaForm::~TfrmVexaForm() = default;

template <class Handler>
void TfrmVexaForm::reportErrors(Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& error) {
        platform_.dialogs->showErrorReport(errorReportText(QString::fromUtf8(error.what())));
    }
}

// The stored layout: the widgets and actions of VexaForm.ui, then what a .ui file cannot hold.
void TfrmVexaForm::buildComponents() {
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
    const ActionExecutor execute = [this](QAction* action) {
        reportErrors([this, action] { Execute(action); });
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
    TrayIcon1->SetOnDblClick([this](TTrayIcon*) { reportErrors([this] { actOpenExecute(); }); });
    TrayIcon1->SetBalloonIcon(TBalloonInfoIconFlag::biifNone);
    TrayIcon1->SetTipHelp(QStringLiteral("TipHelp"));
    TrayIcon1->Loaded();
}

void TfrmVexaForm::applyDesignedFont() {
    QFont designed = font();
    designed.setFamilies(kDesignedFontFamilies);
    designed.setPixelSize(kFontPixelSize);
    designed.setWeight(QFont::Normal);
    designed.setItalic(false);
    setFont(designed);
}

void TfrmVexaForm::fitLabel(QLabel* label) { label->resize(label->sizeHint()); }

QString TfrmVexaForm::computerName() const { return lblServer->text(); }

void TfrmVexaForm::Execute(QAction* action) {
    if (!action->isEnabled()) {
        return;
    }
    if (action == actStart) {
        actStartExecute();
    } else if (action == actStop) {
        actStopExecute();
    } else if (action == actExit) {
        actExitExecute();
    } else if (action == actOpen) {
        actOpenExecute();
    }
}

void TfrmVexaForm::FormCreate() {
    // 1. Font: the preferred face when it is installed (every supported system is new enough).
    const QStringList fonts = platform_.installedFonts();
    for (const QString& name : kPreferredFontNames) {
        if (fonts.contains(name, Qt::CaseInsensitive)) {
            QFont preferred = font();
            preferred.setFamily(kPreferredFont);
            setFont(preferred);
            for (QLabel* label : {Label1, lblServer, Label2}) {
                fitLabel(label);
            }
            break;
        }
    }

    // 2. Computer name.
    lblServer->setText(QString::fromStdString(platform_.computerName()));
    fitLabel(lblServer);

    // 3. Action captions.
    actStop->setText(formatS(actStop->text(), {computerName()}));
    actStart->setText(formatS(actStart->text(), {computerName()}));

    // 4. Version.
    {
        TFileVerInfo info;
        info.SetFileName(platform_.executablePath);
        FServerSoftware = info.GetProductName() + "/" + info.GetProductVersion();
        lblInfo->setText(QString::fromStdString(info.GetProductName() + " Version " +
                                                info.GetProductVersion() + "\n\n" +
                                                info.GetLegalCopyright()));
    }

    // 5. Initial state: a click on cmdStop runs Stop while actStop still has its designed state.
    cmdStop->click();

    // 6. The icon goes into the notification area with the stopped picture and tooltip.
    TrayIcon1->SetVisible(true);

    // 7 and 8. The command line.
    applyCommandLine();
}

void TfrmVexaForm::applyCommandLine() {
    for (const QString& argument : platform_.arguments) {
        if (isPortArgument(argument)) {
            txtPort->SetValue(portArgumentValue(argument));
        }
    }
    for (const QString& argument : platform_.arguments) {
        if (isStartArgument(argument)) {
            Execute(actStart);
            setWindowState(windowState() | Qt::WindowMinimized);
        }
    }
}

void TfrmVexaForm::actStartExecute() {
    try {
        startService();
    } catch (const std::exception& failure) {
        reportStartFailure(QStringLiteral("開始できません。\n") + QString::fromUtf8(failure.what()));
    }
}

void TfrmVexaForm::startService() {
    // 1. The server. The port reaches it unchecked; it refuses values outside 0..65535.
    if (!environment_) {
        environment_.emplace(platform_.captureEnvironment());
    }
    StartHttpServer(FHttpServer, *environment_, txtPort->Value(), FServerSoftware);
    if (txtPort->Value() == 0) {
        // Port 0 lets the system pick a free port: the field shows which one.
        txtPort->SetValue(FHttpServer->boundPort());
    }
    // 2 to 4. The Running display state.
    txtPort->setEnabled(false);
    txtPort->UpDown()->setEnabled(false);
    imgStart->setVisible(true);
    imgStop->setVisible(false);
    actStart->setEnabled(false);
    actStop->setEnabled(true);
    // 5 to 7. The notification area.
    TrayIcon1->SetIcon(ImageList1->image(kRunningImage));
    TrayIcon1->SetTipHelp(formatS(QStringLiteral("実行中 - %S - %S"), {computerName(), windowTitle()}));
    TrayIcon1->ShowBalloon(TBalloonInfoIconFlag::biifInfo, windowTitle(),
                           computerName() + QStringLiteral(" - 開始されました。"), kBalloonSeconds);
    // 8. Focus.
    if (Visible() && cmdStop->isEnabled()) {
        cmdStop->setFocus();
    }
}

void TfrmVexaForm::reportStartFailure(const QString& message) {
    if (Visible()) {
        platform_.dialogs->showMessage(message, DialogType::Warning, kButtonOk);
    } else {
        TrayIcon1->ShowBalloon(TBalloonInfoIconFlag::biifWarning, windowTitle(), message, kBalloonSeconds);
    }
}

void TfrmVexaForm::actStopExecute() {
    StopHttpServer(FHttpServer);
    txtPort->setEnabled(true);
    txtPort->UpDown()->setEnabled(true);
    imgStart->setVisible(false);
    imgStop->setVisible(true);
    actStart->setEnabled(true);
    actStop->setEnabled(false);
    TrayIcon1->SetIcon(ImageList1->image(kStoppedImage));
    TrayIcon1->SetTipHelp(formatS(QStringLiteral("停止 - %S - %S"), {computerName(), windowTitle()}));
    TrayIcon1->HideBalloon();
    if (Visible() && cmdStart->isEnabled()) {
        cmdStart->setFocus();
    }
}

void TfrmVexaForm::actExitExecute() {
    if (platform_.dialogs->showMessage(QStringLiteral("終了します。"), DialogType::Information,
                                       kButtonOk | kButtonCancel) != DialogResult::Ok) {
        return;
    }
    Execute(actStop);
    close();
    platform_.terminate();
}

void TfrmVexaForm::actOpenExecute() {
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    centreBeforeFirstShow();
    show();
    platform_.tray.desktop->bringToForeground(this);
}

void TfrmVexaForm::ApplicationEvents1Minimize() {
    // Without the icon in the notification area, hiding would leave no way back to the window.
    if (TrayIcon1->Visible() && TrayIcon1->InTray()) {
        hide();
    }
}

void TfrmVexaForm::FormCloseQuery(bool& CanClose) {
    minimizeApplication();
    CanClose = false;
}

// Application.Minimize: the application minimises with its one window, whose state change then
// runs ApplicationEvents1Minimize. A window that is hidden or minimised already stays as it is.
void TfrmVexaForm::minimizeApplication() {
    if (isVisible() && !isMinimized()) {
        setWindowState(windowState() | Qt::WindowMinimized);
    }
}

void TfrmVexaForm::closeEvent(QCloseEvent* event) {
    bool CanClose = true;
    reportErrors([this, &CanClose] { FormCloseQuery(CanClose); });
    event->setAccepted(CanClose);
}

void TfrmVexaForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isVisible() && isMinimized()) {
        // After the state change has been handled everywhere; a restore in between cancels it.
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && isMinimized()) {
                reportErrors([this] { ApplicationEvents1Minimize(); });
            }
        });
    }
}

void TfrmVexaForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FVisible = true;
}

void TfrmVexaForm::centreBeforeFirstShow() {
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

void TfrmVexaForm::ShowAtStartUp() {
    if (!isMinimized()) {
        centreBeforeFirstShow();
        show();
        return;
    }
    // Started minimised: only the icon shows, unless it is not in the notification area.
    if (!(TrayIcon1->Visible() && TrayIcon1->InTray())) {
        centreBeforeFirstShow();
        showMinimized();
    }
}

void TfrmVexaForm::ForegroundRequest() {
    if (isVisible() && !isMinimized()) {
        platform_.tray.desktop->bringToForeground(this);
    }
}

void TfrmVexaForm::EndSession() {
    try {
        Execute(actStop);
    } catch (const std::exception&) {
        // Ending all the same: the server goes with the window.
    }
    platform_.terminate();
}

} // namespace vexa
