// vexa-window-shot: a picture of the main window as the X server draws it, for the README.
// Starts a private Xvfb, shows the window there with the port set to 8080 (the notification area
// is a recording stand-in, so no panel is needed) and saves what the screen shows of it as PNG.
// Usage: vexa-window-shot OUTPUT.png
#include "FormPlatform.h"
#include "QtTrayDesktop.h"
#include "QtVexaForm.h"
#include "RecordingNotifyIconShell.h"
#include "TWinSpinEdit.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vexa-window-shot OUTPUT.png\n");
        return 2;
    }
    vexa::testing::XvfbServer display(vexa::testing::XvfbServer::Options{640, 400, 24, true});
    qputenv("DISPLAY", QByteArray::fromStdString(display.displayName()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_SCALE_FACTOR");
    QApplication application(argc, argv);

    vexa::FormPlatform platform = vexa::desktopPlatform({QStringLiteral("/p:8080")});
    platform.tray.shell = std::make_shared<vexa::RecordingNotifyIconShell>();
    platform.tray.desktop = std::make_shared<vexa::QtTrayDesktop>();
    platform.computerName = [] { return std::string("VEXA-PC"); };
    vexa::QtVexaForm form(std::move(platform));
    form.Form().ShowAtStartUp();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "vexa-window-shot: the window was not shown\n");
        return 1;
    }
    // Let the first paint reach the server before reading it back.
    QCoreApplication::processEvents();
    QApplication::sync();
    const QPixmap picture = form.screen()->grabWindow(form.winId());
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "vexa-window-shot: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
