#include "FormPlatform.h"

#include "TFileVerInfo.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <array>
#include <unistd.h>

namespace vexa {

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
    platform.captureEnvironment = [] { return CaptureEnvironment::fromSystem(); };
    platform.terminate = [] { QCoreApplication::exit(0); };
    return platform;
}

} // namespace vexa
