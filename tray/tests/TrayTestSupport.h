#pragma once

#include "QStringPrinting.h"
#include "RecordingNotifyIconShell.h"
#include "RecordingTrayDesktop.h"
#include "TrayIcon.h"

#include <QColor>
#include <QIcon>
#include <QWidget>
#include <chrono>
#include <memory>
#include <vector>

namespace vexa::testing {

/// A 16x16 picture of one colour.
QIcon solidIcon(QColor colour);

/// An owner form with a tray icon on a recording shell and desktop; each case gets a fresh form, so
/// the shared callback window is made again for it.
class TrayFixture {
public:
    explicit TrayFixture(std::uint16_t shellVersion = 6, bool timeoutRetry = true);
    ~TrayFixture();

    /// A new component owned by `owner` (the fixture's form when null) on the fixture's services.
    TTrayIcon* makeIcon(QObject* owner = nullptr);
    /// makeIcon() with a picture, made visible; the add is recorded and the record cleared.
    TTrayIcon* makeShownIcon(QObject* owner = nullptr);

    std::shared_ptr<RecordingNotifyIconShell> shell;
    std::shared_ptr<RecordingTrayDesktop> desktop;
    std::vector<std::chrono::milliseconds> pauses;
    std::unique_ptr<QWidget> form;

    const std::vector<RecordingNotifyIconShell::Request>& requests() const { return shell->requests(); }
};

} // namespace vexa::testing
