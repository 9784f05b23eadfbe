/*
 * Builds tray icons whose shell, desktop and pauses are recorders held by the fixture, so a case
 * can drive an icon and then inspect what it asked for.
 */
#include "TrayTestSupport.h"

#include <QPixmap>

namespace vexa::testing {

QIcon solidIcon(QColor colour) {
    QPixmap picture(16, 16);
    picture.fill(colour);
    return QIcon(picture);
}

TrayFixture::TrayFixture(std::uint16_t shellVersion, bool timeoutRetry)
    : shell(std::make_shared<RecordingNotifyIconShell>(shellVersion, timeoutRetry)),
      desktop(std::make_shared<RecordingTrayDesktop>()), form(std::make_unique<QWidget>()) {}

TrayFixture::~TrayFixture() = default;

TTrayIcon* TrayFixture::makeIcon(QObject* owner) {
    TrayServices services;
    services.shell = shell;
    services.desktop = desktop;
    // A pause is written down instead of slept, so waits cost no time; the lambda holds the
    // fixture, which must outlive the icon.
    services.pause = [this](std::chrono::milliseconds duration) { pauses.push_back(duration); };
    return new TTrayIcon(owner != nullptr ? owner : form.get(), services);
}

TTrayIcon* TrayFixture::makeShownIcon(QObject* owner) {
    TTrayIcon* icon = makeIcon(owner);
    icon->SetIcon(solidIcon(Qt::red));
    icon->SetVisible(true);
    shell->clearRequests();
    return icon;
}

} // namespace vexa::testing
