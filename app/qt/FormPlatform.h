#pragma once

#include "CaptureEnvironment.h"
#include "MessageDialogs.h"
#include "TrayRules.h"
#include "TrayServices.h"

#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vexa {

/// What the main window takes from the system, gathered in one place so that tests can put their
/// own pieces in: the notification area, the dialogs, the command line, the computer's name, the
/// executable whose version block is read, the installed fonts, the capture environment and the
/// end of the message loop.
struct FormPlatform {
    TrayServices tray;
    std::shared_ptr<MessageDialogs> dialogs;
    /// The command-line arguments after the program name, in order.
    QStringList arguments;
    /// The computer's name (empty when it cannot be read).
    std::function<std::string()> computerName;
    std::string executablePath;
    /// The family names of the installed fonts.
    std::function<QStringList()> installedFonts;
    /// Settles the capture environment for `choice`: a service whose questions to the user (the
    /// portal's share dialog) belong to the window named choice.parentWindow (portalParentWindow),
    /// and whose end by the person at the screen goes to choice.sharingEnded; called at the first
    /// start of the service.
    std::function<CaptureEnvironment(const ScreenChoice& choice)> captureEnvironment;
    /// Ends the message loop once the running handler has returned.
    std::function<void()> terminate;
    /// How long the window waits for a notification area that is not there at its creation.
    std::chrono::milliseconds trayAreaWait = kTrayAreaWait;
};

/// The environment variable that shortens the wait for a notification area, in milliseconds: a
/// knob for tests, which cannot wait the full time. Read by desktopPlatform(); values that are not
/// a number from 0 to the full wait are ignored.
inline constexpr const char* kTrayAreaWaitVariable = "VEXA_TEST_TRAY_AREA_WAIT_MS";

/// Names the program to the desktop (application name "ヴェクサ", which panels show as the icon's
/// Title and notification servers as the sender; desktop entry "vexa"; X11 window class "Vexa",
/// instance "vexa"), sets its icon, and loads
/// Qt's own Japanese texts (context menus, standard buttons). False when those texts are missing.
bool setUpDesktopApplication();

/// The computer's name: gethostname into a zero-filled buffer of 128 bytes, up to its first NUL.
std::string hostComputerName();

/// The running desktop's services: the Qt notification area, Qt message boxes, this process's
/// executable, the font database, the capture environment of $DISPLAY, QCoreApplication::exit(0)
/// and the wait for a notification area (kTrayAreaWait, or kTrayAreaWaitVariable's).
FormPlatform desktopPlatform(QStringList arguments);

} // namespace vexa
