// The main window on the offscreen platform: the recording notify-icon shell and desktop, dialogs
// answered by the test, and the real capture service on loopback.
#include "FormLayout.h"
#include "FormTestSupport.h"
#include "NotifyIconError.h"
#include "QStringPrinting.h"
#include "RawHttpClient.h"
#include "TFileVerInfo.h"
#include "TWinSpinEdit.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace vexa {
namespace {

using testing::FormFixture;
using testing::kTestComputerName;

constexpr int kWaitMs = 5000;
const QString kTitle = QStringLiteral("ヴェクサ");
const QString kStoppedTip = QStringLiteral("停止 - vexa-test-pc - ヴェクサ");
const QString kRunningTip = QStringLiteral("実行中 - vexa-test-pc - ヴェクサ");
const QString kStartedText = QStringLiteral("vexa-test-pc - 開始されました。");

/// What the window shows of the service state.
struct DisplayState {
    bool portEnabled;
    bool arrowsEnabled;
    bool runningPicture;
    bool stoppedPicture;
    bool startEnabled;
    bool stopEnabled;
    int trayImage; ///< the index in ImageList1 of the icon's picture, -1 for another
    QString tip;
    bool serverActive;

    bool operator==(const DisplayState&) const = default;
};

void PrintTo(const DisplayState& s, std::ostream* out) {
    *out << "{port " << s.portEnabled << ", arrows " << s.arrowsEnabled << ", running " << s.runningPicture
         << ", stopped " << s.stoppedPicture << ", start " << s.startEnabled << ", stop " << s.stopEnabled
         << ", image " << s.trayImage << ", tip " << s.tip.toStdString() << ", server " << s.serverActive
         << "}";
}

const DisplayState kStopped{true, true, false, true, true, false, 1, kStoppedTip, false};
const DisplayState kRunning{false, false, true, false, false, true, 0, kRunningTip, true};

/// What the balloon and the running tooltip add when the system picked the port the field shows.
QString pickedPortOf(const QtVexaForm& form) {
    return QStringLiteral("ポート番号 ") + QString::number(form.txtPort->Value());
}

/// kRunning on a port the system picked: the tooltip names the port.
DisplayState runningOnPickedPort(const QtVexaForm& form) {
    DisplayState running = kRunning;
    running.tip += QStringLiteral(" - ") + pickedPortOf(form);
    return running;
}

DisplayState displayState(const QtVexaForm& form) {
    int image = -1;
    for (int i = 0; i < form.ImageList1->count(); ++i) {
        if (form.ImageList1->image(i).cacheKey() == form.TrayIcon1->Icon().cacheKey()) {
            image = i;
        }
    }
    return {form.txtPort->isEnabled(),
            form.txtPort->UpDown()->isEnabled(),
            form.imgStart->isVisibleTo(&form),
            form.imgStop->isVisibleTo(&form),
            form.actStart->isEnabled(),
            form.actStop->isEnabled(),
            image,
            form.TrayIcon1->TipHelp(),
            form.Form().Server() != nullptr && form.Form().Server()->Active()};
}

class MainWindow : public ::testing::Test {
protected:
    void TearDown() override {
        // Nothing a case leaves behind may reach the next one.
        fixture.form.reset();
        QCoreApplication::processEvents();
    }

    /// Clicks `button` as the user does; fails when it is not enabled.
    void click(QPushButton* button) {
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString() << " is disabled";
        QTest::mouseClick(button, Qt::LeftButton);
    }

    FormFixture fixture;
};

TEST_F(MainWindow, TheLayoutHasEveryComponentByNameInPlace) {
    QtVexaForm& form = fixture.create();
    EXPECT_EQ(form.objectName(), "frmVexaForm");
    EXPECT_EQ(form.windowTitle(), kTitle);
    EXPECT_EQ(form.size(), QSize(form_layout::kClientWidth, form_layout::kClientHeight));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the window is not of fixed size";
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(form.windowIcon().isNull());

    for (const form_layout::ControlLayout& layout : form_layout::kControls) {
        const QString name =
            QString::fromUtf8(layout.name.data(), static_cast<qsizetype>(layout.name.size()));
        const auto* widget = form.findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        EXPECT_EQ(widget->pos(), QPoint(layout.left, layout.top)) << name.toStdString();
        if (widget == form.txtPort) {
            // The spin edit is never lower than its font needs, nor narrower than "65535" needs
            // (checked where the window is shown).
            EXPECT_EQ(widget->height(), std::max(layout.height, form.txtPort->CalcMinHeight()));
            EXPECT_GE(widget->width(), layout.width);
        } else if (!layout.fitsText) {
            EXPECT_EQ(widget->size(), QSize(layout.width, layout.height)) << name.toStdString();
        } else {
            EXPECT_EQ(widget->size(), widget->sizeHint()) << name.toStdString() << " does not fit its text";
        }
    }
    for (const char* name : {"actStop", "actStart", "actExit", "actOpen", "mnuOpen", "N1", "mnuStop",
                             "mnuStart", "N2", "mnuExit"}) {
        EXPECT_NE(form.findChild<QAction*>(QLatin1String(name)), nullptr) << name;
    }
    EXPECT_NE(form.findChild<QMenu*>(QStringLiteral("PopupMenu1")), nullptr);
    EXPECT_NE(form.findChild<TrayImageList*>(QStringLiteral("ImageList1")), nullptr);
    EXPECT_NE(form.findChild<TTrayIcon*>(QStringLiteral("TrayIcon1")), nullptr);

    EXPECT_EQ(form.Label1->text(), "コンピュータ名:");
    EXPECT_EQ(form.txtPort->Value(), 80);
    EXPECT_EQ(form.txtPort->MinValue, 0);
    EXPECT_EQ(form.txtPort->MaxValue, 65535);
    EXPECT_EQ(form.txtPort->Increment, 1);
    EXPECT_EQ(form.txtPort->MaxLength, 5);
    EXPECT_EQ(form.lblInfo->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_FALSE(form.lblInfo->wordWrap());
    for (const QLabel* picture : {form.imgStart, form.imgStop}) {
        ASSERT_FALSE(picture->pixmap().isNull());
        EXPECT_EQ(picture->pixmap().deviceIndependentSize(), QSizeF(48, 48));
    }
    ASSERT_EQ(form.ImageList1->count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(form.ImageList1->image(i).pixmap(16, 16).isNull()) << "image " << i;
    }
    for (const QPushButton* button : {form.cmdStart, form.cmdStop, form.cmdClose}) {
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->objectName().toStdString();
    }
    // Tab order: txtPort, cmdStart, cmdStop, cmdClose.
    std::vector<QString> tabOrder;
    for (QWidget* next = form.nextInFocusChain(); next != &form; next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) != 0) {
            tabOrder.push_back(next->objectName());
        }
    }
    EXPECT_EQ(tabOrder, (std::vector<QString>{"txtPort", "cmdStart", "cmdStop", "cmdClose"}));
}

TEST_F(MainWindow, ThePortArrowsSitInsideTheRightEdgeOfTheShownField) {
    QtVexaForm& form = fixture.create();
    fixture.showAtStartUp();
    const QRect arrows = form.txtPort->UpDown()->geometry();
    EXPECT_TRUE(form.txtPort->rect().contains(arrows)) << "arrows outside the field";
    EXPECT_GE(arrows.left(), form.txtPort->width() / 2) << "arrows at the left edge";
    EXPECT_GE(arrows.height(), form.txtPort->height() / 2);
}

TEST_F(MainWindow, TheWidestPortFitsAndTheFirstFocusSelectsItForTyping) {
    QtVexaForm& form = fixture.create();
    fixture.showAtStartUp();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.txtPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.txtPort->hasSelectedText(); }, kWaitMs))
        << "nothing selected";
    EXPECT_EQ(form.txtPort->selectedText(), QStringLiteral("80"));
    QTest::keyClicks(form.txtPort, QStringLiteral("8080"));
    EXPECT_EQ(form.txtPort->text(), QStringLiteral("8080")) << "typing did not replace the port";

    // ctest runs this at 1x and at 2x (QT_SCALE_FACTOR): the window is drawn at the scale asked for.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        EXPECT_EQ(form.devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
    // With the cursor after "65535" the field has not scrolled: its first digit is at the left edge.
    form.txtPort->setText(QStringLiteral("65535"));
    form.txtPort->end(false);
    const int left = form.txtPort->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, form.txtPort) +
                     form.txtPort->textMargins().left() + 3;
    EXPECT_EQ(form.txtPort->cursorPositionAt(QPoint(left, form.txtPort->height() / 2)), 0)
        << "\"65535\" does not fit at " << form.devicePixelRatio() << "x";
    // And its last digit is left of the arrows, measured in the field's font.
    const int lastRight = left + form.txtPort->fontMetrics().horizontalAdvance(QStringLiteral("65535"));
    EXPECT_LE(lastRight, form.txtPort->UpDown()->geometry().left())
        << "the last digit is under the arrows at " << form.devicePixelRatio() << "x";
    EXPECT_LE(form.txtPort->geometry().right(), form.width()) << "the field leaves the window";
}

TEST_F(MainWindow, QtsOwnTextsAreJapanese) {
    QtVexaForm& form = fixture.create();
    const std::unique_ptr<QMenu> menu(form.txtPort->createStandardContextMenu());
    QStringList texts;
    for (const QAction* item : menu->actions()) {
        if (!item->isSeparator()) {
            texts << item->text();
        }
    }
    ASSERT_FALSE(texts.isEmpty());
    for (const char* english : {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"}) {
        EXPECT_FALSE(texts.contains(QLatin1String(english)))
            << english << " in " << texts.join(u' ').toStdString();
    }
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3000; });
    })) << texts.join(u' ').toStdString();
}

TEST_F(MainWindow, TheFontIsTheDesignedOneUnlessThePreferredFaceIsInstalled) {
    struct Row {
        QStringList installed;
        QString family;
    };
    const Row rows[] = {
        {{}, QStringLiteral("ＭＳ Ｐゴシック")},
        {{QStringLiteral("DejaVu Sans"), QStringLiteral("IPAPGothic")}, QStringLiteral("ＭＳ Ｐゴシック")},
        {{QStringLiteral("メイリオ")}, QStringLiteral("メイリオ")},
        {{QStringLiteral("DejaVu Sans"), QStringLiteral("Meiryo")}, QStringLiteral("メイリオ")},
    };
    for (const Row& row : rows) {
        FormFixture local;
        QtVexaForm& form = local.create(local.platform({}, row.installed));
        EXPECT_EQ(form.font().family(), row.family) << row.installed.join(',').toStdString();
        EXPECT_EQ(form.font().pixelSize(), 12);
        EXPECT_FALSE(form.font().bold() || form.font().italic());
        EXPECT_EQ(form.lblServer->font(), form.font()) << "a control does not use the window's font";
        EXPECT_EQ(form.cmdStart->font(), form.font());
    }
}

TEST_F(MainWindow, CreationFillsNameVersionCaptionsAndTheStoppedIcon) {
    QtVexaForm& form = fixture.create();
    EXPECT_EQ(form.lblServer->text(), kTestComputerName);
    EXPECT_EQ(form.actStop->text(), "vexa-test-pc - 停止(&P)");
    EXPECT_EQ(form.actStart->text(), "vexa-test-pc - 開始(&S)");
    EXPECT_EQ(form.actExit->text(), "終了(&X)");
    EXPECT_EQ(form.actOpen->text(), "開く(&M)");
    // Buttons keep their own captions; menu items follow their actions.
    EXPECT_EQ(form.cmdStart->text(), "開始(&S)");
    EXPECT_EQ(form.cmdStop->text(), "停止(&P)");
    EXPECT_EQ(form.cmdClose->text(), "終了(&X)");
    EXPECT_EQ(form.mnuOpen->text(), "開く(&M)");
    EXPECT_EQ(form.mnuStop->text(), "vexa-test-pc - 停止(&P)");
    EXPECT_EQ(form.mnuStart->text(), "vexa-test-pc - 開始(&S)");
    EXPECT_EQ(form.mnuExit->text(), "終了(&X)");

    TFileVerInfo version;
    version.SetFileName(kOwnExecutablePath);
    ASSERT_TRUE(version.HasVersionInfo()) << "the test program lacks its version block";
    EXPECT_EQ(form.Form().ServerSoftware(), "Vexa/" VEXA_VERSION);
    EXPECT_EQ(form.lblInfo->text().toStdString(),
              "Vexa Version " VEXA_VERSION "\n\n" + version.GetLegalCopyright());
    EXPECT_FALSE(version.GetLegalCopyright().empty());

    EXPECT_EQ(displayState(form), kStopped);
    EXPECT_FALSE(form.Form().Visible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(form.TrayIcon1->Visible());
    EXPECT_TRUE(form.TrayIcon1->InTray());
    // The icon was added once, already with the stopped picture and tooltip, and no balloon came.
    const auto& requests = fixture.shell->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().message, NotifyIconMessage::Add);
    EXPECT_EQ(requests.front().data.tip, kStoppedTip);
    EXPECT_EQ(requests.front().data.icon.cacheKey(), form.ImageList1->image(1).cacheKey());
    EXPECT_TRUE(fixture.balloons().empty());
    EXPECT_TRUE(fixture.dialogs->errorReports.empty());
    EXPECT_TRUE(fixture.dialogs->messages.empty());
}

TEST_F(MainWindow, WithoutAVersionBlockTheStringsAreEmpty) {
    FormPlatform platform = fixture.platform();
    platform.executablePath = "/nonexistent/vexa";
    QtVexaForm& form = fixture.create(std::move(platform));
    EXPECT_EQ(form.Form().ServerSoftware(), "/");
    EXPECT_EQ(form.lblInfo->text(), " Version \n\n");
}

// The command line's rules are the logic's (WindowLogicTest); here the window shows their result.
TEST_F(MainWindow, TheCommandLinesPortAndHiddenStartShowInTheWindow) {
    {
        FormFixture local;
        QtVexaForm& form = local.create({"/p:8080"});
        EXPECT_EQ(form.txtPort->Value(), 8080);
        local.showAtStartUp();
        EXPECT_TRUE(form.isVisible());
    }
    FormFixture local;
    QtVexaForm& form = local.create({"/p:0", "/s"});
    ASSERT_NE(form.Form().Server(), nullptr);
    EXPECT_EQ(form.txtPort->Value(), form.Form().Server()->boundPort()) << "the field shows the port picked";
    EXPECT_EQ(displayState(form), runningOnPickedPort(form));
    // "/s" is kept until the message loop's start, which then leaves the window hidden to the icon.
    EXPECT_FALSE(form.isMinimized());
    local.showAtStartUp();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.TrayIcon1->InTray());
}

TEST_F(MainWindow, SharingEndedAtTheScreenStopsTheServiceAndSaysWhy) {
    const QString reason = QStringLiteral("the desktop stopped screen sharing");
    for (const bool windowShown : {true, false}) {
        SCOPED_TRACE(windowShown ? "window shown" : "hidden to the icon");
        FormFixture local;
        QtVexaForm& form = local.create(windowShown ? QStringList{"/p:0"} : QStringList{"/p:0", "/s"});
        local.showAtStartUp();
        if (windowShown) {
            click(form.cmdStart);
        }
        ASSERT_EQ(displayState(form), runningOnPickedPort(form));
        ASSERT_TRUE(local.sharingEnded) << "the environment was settled without the report";
        local.shell->clearRequests();

        // Told from another thread, as the screen's back end tells it.
        std::thread([&] { local.sharingEnded(reason.toStdString()); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(form.Form().Server() == nullptr, kWaitMs);
        EXPECT_EQ(displayState(form), kStopped);
        const auto balloons = local.balloons();
        ASSERT_EQ(balloons.size(), 1u);
        EXPECT_EQ(balloons[0].info, QStringLiteral("vexa-test-pc - ") + reason);
        EXPECT_EQ(balloons[0].infoFlags, static_cast<std::uint32_t>(TBalloonInfoIconFlag::biifWarning));
        ASSERT_EQ(local.dialogs->messages.size(), windowShown ? 1u : 0u);
        if (windowShown) {
            EXPECT_EQ(local.dialogs->messages[0].text, QStringLiteral("vexa-test-pc - ") + reason);
            EXPECT_EQ(local.dialogs->messages[0].type, DialogType::Warning);
            EXPECT_EQ(local.dialogs->messages[0].owner, &form) << "the box does not belong to the window";
        }
        // News that comes after the person's own Stop changes nothing.
        local.sharingEnded(reason.toStdString());
        QCoreApplication::processEvents();
        EXPECT_EQ(local.balloons().size(), 1u);
        EXPECT_EQ(displayState(form), kStopped);
    }
}

TEST_F(MainWindow, StartAndStopSwitchTheDisplayStateBothWays) {
    QtVexaForm& form = fixture.create({"/p:0"});
    fixture.showAtStartUp();
    ASSERT_EQ(displayState(form), kStopped);
    fixture.shell->clearRequests();

    click(form.cmdStart);
    ASSERT_EQ(displayState(form), runningOnPickedPort(form));
    EXPECT_EQ(fixture.parentWindows, std::vector<std::string>{""}) << "offscreen: no window a portal knows";
    EXPECT_EQ(QApplication::focusWidget(), form.cmdStop);
    EXPECT_TRUE(fixture.dialogs->messages.empty());
    const auto balloons = fixture.balloons();
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].infoTitle, kTitle);
    EXPECT_EQ(balloons[0].info, kStartedText + QStringLiteral("\n") + pickedPortOf(form));
    EXPECT_EQ(balloons[0].infoFlags, static_cast<std::uint32_t>(TBalloonInfoIconFlag::biifInfo));
    EXPECT_EQ(balloons[0].timeoutMs, 10000u);
    // The shell got the running picture and tooltip.
    const auto& sent = fixture.shell->requests();
    ASSERT_FALSE(sent.empty());
    const auto lastTip = std::find_if(sent.rbegin(), sent.rend(), [](const auto& request) {
        return (request.data.flags & notify_icon_flags::kTip) != 0;
    });
    ASSERT_NE(lastTip, sent.rend());
    EXPECT_EQ(lastTip->data.tip, kRunningTip + QStringLiteral(" - ") + pickedPortOf(form));
    EXPECT_EQ(lastTip->data.icon.cacheKey(), form.ImageList1->image(0).cacheKey());

    // The service answers on the port the field shows, with the version block's server name.
    const auto port = static_cast<std::uint16_t>(form.txtPort->Value());
    const testing::RawResponse page = testing::httpGet(port, "/");
    EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(page.header("Server"), form.Form().ServerSoftware());

    fixture.shell->clearRequests();
    click(form.cmdStop);
    EXPECT_EQ(displayState(form), kStopped);
    EXPECT_EQ(form.Form().Server(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), form.cmdStart);
    // Stopping removes the balloon.
    const auto& stopRequests = fixture.shell->requests();
    EXPECT_TRUE(std::any_of(stopRequests.begin(), stopRequests.end(), [](const auto& request) {
        return (request.data.flags & notify_icon_flags::kInfo) != 0 && request.data.info.isEmpty() &&
               request.data.infoTitle.isEmpty();
    }));
    // Started again on the port it showed, now a port of the user's: the texts are the designed ones.
    click(form.cmdStart);
    EXPECT_EQ(displayState(form), kRunning);
    EXPECT_EQ(form.txtPort->Value(), port);
}

// The exit question's rules are the logic's (WindowLogicTest); here an exit confirmed while
// running hides the window and ends the program's loop, and the icon stays until the window goes.
TEST_F(MainWindow, ExitHidesTheWindowAndEndsTheLoop) {
    QtVexaForm& form = fixture.create({"/p:0"});
    fixture.showAtStartUp();
    click(form.cmdStart);
    fixture.dialogs->answerNext(DialogResult::Ok);
    click(form.cmdClose);
    ASSERT_EQ(fixture.dialogs->messages.size(), 1u);
    EXPECT_EQ(fixture.terminations, 1);
    EXPECT_EQ(displayState(form), kStopped);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, kWaitMs));
    EXPECT_TRUE(form.TrayIcon1->InTray()) << "the icon goes only with the window";
    EXPECT_TRUE(fixture.dialogs->errorReports.empty());
}

TEST_F(MainWindow, CloseAndMinimiseHideToTheIconAndOpenBringsTheWindowBack) {
    QtVexaForm& form = fixture.create();
    fixture.showAtStartUp();
    const std::int32_t id = form.TrayIcon1->IconID();
    struct Row {
        const char* hide;
        const char* open;
    };
    const Row rows[] = {{"close", "double click"},
                        {"minimise", "mnuOpen"},
                        {"close", "mnuOpen"},
                        {"minimise", "double click"}};
    for (const Row& row : rows) {
        const std::string name = std::string(row.hide) + " / " + row.open;
        if (std::string(row.hide) == "close") {
            EXPECT_FALSE(form.close()) << name << ": the window closed";
        } else {
            form.setWindowState(form.windowState() | Qt::WindowMinimized);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, kWaitMs)) << name;
        EXPECT_TRUE(form.Form().Visible()) << name;
        EXPECT_TRUE(form.TrayIcon1->InTray()) << name;

        fixture.desktop->calls.clear();
        if (std::string(row.open) == "mnuOpen") {
            form.mnuOpen->trigger();
        } else {
            ASSERT_TRUE(fixture.shell->deliver(id, tray_notification::kLeftButtonDoubleClick));
        }
        EXPECT_TRUE(form.isVisible()) << name;
        EXPECT_FALSE(form.isMinimized()) << name;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form)) << name;
        const auto foreground = std::count_if(fixture.desktop->calls.begin(), fixture.desktop->calls.end(),
                                              [&](const auto& call) { return call.what == "foreground"; });
        EXPECT_EQ(foreground, 1) << name;
    }
    EXPECT_EQ(fixture.terminations, 0);
    EXPECT_TRUE(fixture.dialogs->messages.empty());
}

// Qt's own title bar on Wayland (its client-side decoration) offers maximise whatever the flags
// say, and toggles the state of the window's QWindow: the fixed-size window stays as it is, where it
// is, and keeps working as before; pressing the button again changes nothing either.
TEST_F(MainWindow, AMaximiseRequestLeavesTheFixedWindowAsItIs) {
    QtVexaForm& form = fixture.create();
    fixture.showAtStartUp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect before = form.geometry();
    QWindow* window = form.windowHandle();
    ASSERT_NE(window, nullptr);
    for (int press = 1; press <= 2; ++press) {
        window->setWindowStates(window->windowStates() ^ Qt::WindowMaximized);
        QCoreApplication::processEvents();
        EXPECT_FALSE(form.windowState().testFlag(Qt::WindowMaximized)) << "press " << press;
        EXPECT_FALSE(window->windowStates().testFlag(Qt::WindowMaximized)) << "press " << press;
        EXPECT_EQ(form.geometry(), before) << "press " << press;
        EXPECT_TRUE(form.isVisible()) << "press " << press;
    }
    // Minimising still hides the window to the icon.
    form.setWindowState(form.windowState() | Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, kWaitMs));
    EXPECT_TRUE(fixture.dialogs->messages.empty());
}

TEST_F(MainWindow, WithoutTheIconInTheAreaTheWindowOnlyMinimises) {
    fixture.shell->failNext(ShellError::NoTray);
    QtVexaForm& form = fixture.create({"/p:0", "/s"});
    ASSERT_EQ(fixture.dialogs->errorReports.size(), 1u);
    EXPECT_EQ(fixture.dialogs->errorReports[0],
              QString::fromUtf8(notify_icon_messages::kCannotRegister) + QLatin1Char('.'));
    EXPECT_EQ(fixture.dialogs->errorReportOwners[0], nullptr) << "a box over a window not on the screen";
    EXPECT_FALSE(form.TrayIcon1->InTray());
    EXPECT_EQ(form.Form().Server(), nullptr) << "the command line ran after the icon failed";
    EXPECT_FALSE(form.isMinimized());

    fixture.showAtStartUp();
    ASSERT_TRUE(form.isVisible());
    for (const char* request : {"close", "minimise"}) {
        if (std::string(request) == "close") {
            EXPECT_FALSE(form.close());
        } else {
            form.setWindowState(form.windowState() | Qt::WindowMinimized);
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(form.isMinimized()) << request;
        EXPECT_TRUE(form.isVisible()) << request << ": the window left the taskbar without an icon";
        form.Form().actOpenExecute();
        EXPECT_FALSE(form.isMinimized()) << request;
    }
}

TEST_F(MainWindow, TheAcceleratorsPressTheButtons) {
    QtVexaForm& form = fixture.create({"/p:0"});
    fixture.showAtStartUp();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return displayState(form) == runningOnPickedPort(form); }, kWaitMs))
        << "Alt+S";
    // Label2 shows "P" as its accelerator but has no target, so Alt+P is cmdStop's.
    QTest::keyClick(&form, Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return displayState(form) == kStopped; }, kWaitMs)) << "Alt+P";
    EXPECT_EQ(form.Label2->text().remove(QRegularExpression(QStringLiteral("<[^>]*>"))), "ポート番号(P):");
    fixture.dialogs->answerNext(DialogResult::Cancel);
    QTest::keyClick(&form, Qt::Key_X, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.dialogs->messages.size() == 1; }, kWaitMs)) << "Alt+X";
}

TEST_F(MainWindow, ThePopupMenuMirrorsTheActions) {
    QtVexaForm& form = fixture.create({"/p:0"});
    std::vector<QString> names;
    for (const QAction* item : form.PopupMenu1->actions()) {
        names.push_back(item->objectName());
    }
    EXPECT_EQ(names, (std::vector<QString>{"mnuOpen", "N1", "mnuStop", "mnuStart", "N2", "mnuExit"}));
    EXPECT_TRUE(form.N1->isSeparator());
    EXPECT_TRUE(form.N2->isSeparator());
    EXPECT_EQ(form.PopupMenu1->defaultAction(), form.mnuOpen);
    EXPECT_EQ(form.TrayIcon1->RBPopupMenu(), form.PopupMenu1);

    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(form.mnuStart->isEnabled(), form.cmdStart->isEnabled());
        EXPECT_EQ(form.mnuStop->isEnabled(), form.cmdStop->isEnabled());
        EXPECT_NE(form.mnuStart->isEnabled(), form.mnuStop->isEnabled());
        EXPECT_TRUE(form.mnuOpen->isEnabled());
        EXPECT_TRUE(form.mnuExit->isEnabled());
        (round == 0 ? form.mnuStart : form.mnuStop)->trigger();
    }
    EXPECT_EQ(displayState(form), kStopped);

    // A right click on the icon opens the menu.
    fixture.desktop->calls.clear();
    ASSERT_TRUE(fixture.shell->deliver(form.TrayIcon1->IconID(), tray_notification::kRightButtonDown));
    ASSERT_TRUE(fixture.shell->deliver(form.TrayIcon1->IconID(), tray_notification::kRightButtonUp));
    EXPECT_TRUE(
        std::any_of(fixture.desktop->calls.begin(), fixture.desktop->calls.end(), [&](const auto& call) {
            return call.what == "popup" && call.target == form.PopupMenu1;
        }));
}

} // namespace
} // namespace vexa
