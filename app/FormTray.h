#pragma once

#include "TrayRules.h"

#include <string>

namespace vexa {

/// The main window's notification-area icon, TrayIcon1, with ImageList1's pictures.
class FormTray {
public:
    virtual ~FormTray() = default;

    /// TrayIcon1.Visible := `visible`.
    virtual void setTrayVisible(bool visible) = 0;
    /// TrayIcon1 is visible and the notification area holds it.
    virtual bool trayInArea() const = 0;
    /// TrayIcon1 is visible but no notification area shows it yet: it goes into one that appears,
    /// and then the view reports TfrmVexaForm::TrayPlaced.
    virtual bool trayWaitingForArea() const = 0;
    /// Copies image `index` of ImageList1 into TrayIcon1's picture.
    virtual void setTrayImage(int index) = 0;
    virtual void setTrayTip(const std::string& tip) = 0;
    virtual void showTrayBalloon(TBalloonInfoIconFlag kind, const std::string& title, const std::string& text,
                                 TBalloonTimeout seconds) = 0;
    virtual void hideTrayBalloon() = 0;
};

} // namespace vexa
