#include "FormPlatform.h"

#include "AppIcons.h"
#include "TFileVerInfo.h"
#include "X11WindowClass.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>
#include <array>
#include <unistd.h>

namespace vexa {

bool setUpDesktopApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("ヴェクサ"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vexa"));
    QApplication::setWindowIcon(vexaIcon());
    QCoreApplication::instance()->installEventFilter(new X11WindowClass(QCoreApplication::instance()));
    // The program speaks Japanese whatever the locale, and so do Qt's own texts in it.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

std::string hostComputerName() {
    std::array<char, 128> buffer{};
    // The result is not looked at: a failed call leaves the buffer empty. The last byte stays NUL
    // even when the name was cut short.
    (void)::gethostname(buffer.data(), buffer.size() - 1);
    return std::string(buffer.data());
}

FormPlatform desktopPlatform(QStringList arguments) {
    FormPlatform platform;
    platform.tray = qtTrayServices();
    platform.dialogs = std::make_shared<QtMessageDialogs>();
    platform.arguments = std::move(arguments);
    platform.computerName = hostComputerName;
    platform.executablePath = kOwnExecutablePath;
    platform.installedFonts = [] { return QFontDatabase::families(); };
    platform.captureEnvironment = [](const ScreenChoice& choice) {
        return CaptureEnvironment::fromSystem(choice);
    };
    platform.terminate = [] { QCoreApplication::exit(0); };
    bool number = false;
    const qint64 waitMs = qEnvironmentVariable(kTrayAreaWaitVariable).toLongLong(&number);
    if (number && waitMs >= 0 && waitMs <= kTrayAreaWait.count()) {
        platform.trayAreaWait = std::chrono::milliseconds{waitMs};
    }
    return platform;
}

} // namespace vexa
